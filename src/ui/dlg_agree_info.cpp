#include "ui/dlg_agree_info.h"

#include <utility>

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include "platform/debug_output.h"
#include "ui/agreement_files.h"
#include "ui/ct_button.h"
#include "ui/window_scale.h"

namespace enqx::ui {
namespace {

constexpr QSize kPanelSize{704, 413};
// The view reaches 46 pixels past the panel's left edge, so the page's frame lines up with the
// panel's picture, and ends where the OK button begins. A page with a clear background is drawn
// over everything of the panel it covers, so the view must not reach over the button.
constexpr QRect kViewArea{-46, 0, 750, 335};
constexpr QRect kOkButton{275, 335, 173, 75};

// Keeps the page's body free of the view's own scroll bars and border (the page scrolls its text
// itself), puts the page's frame on the panel's picture (the page places it for a taller view),
// ends the text above the panel's OK button and gives the text's scroll bar the skin's colours: a
// slim orange handle on a faint rail. The page's own scroll bar is restyled where it stands: one
// removed and made anew leaves the old one's queued frame callback reading a bar that is gone (a
// TypeError in the page).
constexpr char kBodyStyle[] =
    "(function () {"
    "  document.body.setAttribute('scroll', 'no');"
    "  document.body.style.overflow = 'hidden';"
    "  document.body.style.border = 'none';"
    "  var rule = document.createElement('style');"
    "  rule.textContent = '#popArgeement { height: 236px !important; }'"
    "    + ' .pop { top: 0 !important; margin-top: 0 !important; }';"
    "  document.head.appendChild(rule);"
    "  var bar = window.jQuery && jQuery.fn.getNiceScroll"
    "    ? jQuery('#popArgeement').getNiceScroll(0) : null;"
    "  if (bar && bar.cursor && bar.rail) {"
    "    bar.opt.railpadding = {top: 0, right: 4, left: 0, bottom: 0};"
    "    bar.cursor.css({width: '6px', 'background-color': '#ffb551', border: 'none',"
    "      'border-radius': '3px'});"
    "    bar.rail.width = 6;"
    "    bar.rail.css({width: '6px', 'padding-right': '4px',"
    "      background: 'rgba(255,196,92,0.16)'});"
    "    bar.resize();"
    "  }"
    "})();";

}  // namespace

DlgAgreeInfo::DlgAgreeInfo(SkinImages& skin, AgreementPage page, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), skin_(skin), page_(std::move(page)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(parent ? parent->windowTitle() : QString());
    ok_ = new CTButton(skin_, this);
    ok_->setObjectName("agreementOk");
    ok_->SetImages(6055, 6058, 6056);
    ok_->setFocusPolicy(Qt::TabFocus);
    // The panel holds the focus only from a click on its picture; Tab goes to its button alone.
    setFocusPolicy(Qt::ClickFocus);
    PlaceParts();
    connect(ok_, &CTButton::clicked, this, &QWidget::hide);
    ok_->installEventFilter(this);
}

void DlgAgreeInfo::SetScale(double scale) {
    if (scale == scale_ || scale <= 0)
        return;
    scale_ = scale;
    PlaceParts();
}

void DlgAgreeInfo::PlaceParts() {
    setFixedSize(ScaledSize(kPanelSize, scale_));
    ok_->setGeometry(ScaledRect(kOkButton, scale_));
    if (view_) {
        view_->Widget()->setGeometry(ScaledRect(kViewArea, scale_));
        view_->SetZoom(scale_);
    }
    update();
}

void DlgAgreeInfo::Open(const QPoint& topLeft, bool fromKeyboard) {
    // The view first, so the panel's window is made for it once.
    if (!setUp_)
        SetUpPage();
    move(topLeft);
    show();
    raise();
    activateWindow();
    // Enter, Space and Escape close the panel at once. Opened by a click, the panel holds the
    // focus itself and Tab brings it to the button with its mark. Opened from the keyboard, the
    // button has it and shows the mark as the link did, once the panel holds the keyboard: focus
    // given to a window that is not active yet arrives without its reason.
    if (fromKeyboard)
        ok_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    markOnActivation_ = fromKeyboard;
}

bool DlgAgreeInfo::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && markOnActivation_) {
        markOnActivation_ = false;
        QTimer::singleShot(0, this, [this] {
            ok_->clearFocus();
            ok_->setFocus(Qt::TabFocusReason);
        });
    }
    return QWidget::event(event);
}

bool DlgAgreeInfo::eventFilter(QObject* watched, QEvent* event) {
    // The button would take the arrow keys to move the focus; in the panel they scroll the text.
    if (watched == ok_ && event->type() == QEvent::KeyPress &&
        ScrollKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

void DlgAgreeInfo::showEvent(QShowEvent* event) {
    if (!setUp_)
        SetUpPage();
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void DlgAgreeInfo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window the panel belongs to takes the keyboard back, its focus where it was.
    if (QWidget* owner = parentWidget(); owner && owner->isVisible())
        owner->activateWindow();
    emit shownChanged(false);
}

void DlgAgreeInfo::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Space:
            // The panel's one button only closes it: these keys do that too.
            hide();
            return event->accept();
        default:
            if (!ScrollKey(event->key()))
                QWidget::keyPressEvent(event);
    }
}

bool DlgAgreeInfo::ScrollKey(int key) {
    // How far each key scrolls, as a script expression over `text`, a line `kLine` and a page
    // `kPage` of it.
    static const std::pair<int, const char*> kScrolls[] = {{Qt::Key_Up, "-kLine"},
                                                           {Qt::Key_Down, "kLine"},
                                                           {Qt::Key_PageUp, "-kPage"},
                                                           {Qt::Key_PageDown, "kPage"},
                                                           {Qt::Key_Home, "-text.scrollHeight"},
                                                           {Qt::Key_End, "text.scrollHeight"}};
    for (const auto& [scrollKey, by] : kScrolls) {
        if (scrollKey == key) {
            ScrollText(QString::fromLatin1(by));
            return true;
        }
    }
    return false;
}

void DlgAgreeInfo::ScrollText(const QString& by) {
    if (!view_ || !loaded_)
        return;
    // Through the page's scroll bar where it has one, so that the bar's own smooth scrolling
    // never pulls the text back to where it was going.
    view_->RunScript(
        QStringLiteral(
            "(function () {"
            "  var text = document.getElementById('popArgeement');"
            "  if (!text) return;"
            "  var kLine = 40, kPage = Math.max(kLine, text.clientHeight - kLine);"
            "  var bar = window.jQuery && jQuery.fn.getNiceScroll"
            "    ? jQuery(text).getNiceScroll(0) : null;"
            "  var from = bar && bar.timer ? bar.newscrolly : text.scrollTop;"
            "  var to = Math.max(0, Math.min(text.scrollHeight - text.clientHeight, from + (%1)));"
            "  if (bar && bar.doScrollTop) bar.doScrollTop(to, 150); else text.scrollTop = to;"
            "})();")
            .arg(by));
}

void DlgAgreeInfo::SetUpPage() {
    setUp_ = true;
    view_ = LoadAgreementPageView(page_.viewModule, this);
    if (!view_)
        return;
    QWidget* widget = view_->Widget();
    widget->setObjectName("HTML1");
    widget->setGeometry(ScaledRect(kViewArea, scale_));
    if (scale_ != 1)
        view_->SetZoom(scale_);
    ok_->raise();
    widget->show();
    if (page_.folder.empty()) {
        OutputDebugText("agreement page not unpacked; the panel shows no page");
        return;
    }
    if (page_.unpacked.valid())
        page_.unpacked.wait();
    view_->Load(QString::fromStdString(page_.folder + kAgreementPage), [this](bool ok) {
        if (ok)
            view_->RunScript(kBodyStyle);
        loaded_ = ok;
        emit pageFinished(ok);
    });
}

void DlgAgreeInfo::paintEvent(QPaintEvent*) {
    const QImage& picture = skin_.Get(kPopPicture);
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), skin_.Sized(kPopPicture, size(), devicePixelRatioF()));
}

}  // namespace enqx::ui
