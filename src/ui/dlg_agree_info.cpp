#include "ui/dlg_agree_info.h"

#include <QKeyEvent>
#include <QPainter>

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
// slim orange handle on a faint rail.
constexpr char kBodyStyle[] =
    "(function () {"
    "  document.body.setAttribute('scroll', 'no');"
    "  document.body.style.overflow = 'hidden';"
    "  document.body.style.border = 'none';"
    "  var rule = document.createElement('style');"
    "  rule.textContent = '#popArgeement { height: 236px !important; }'"
    "    + ' .pop { top: 0 !important; margin-top: 0 !important; }';"
    "  document.head.appendChild(rule);"
    "  if (window.jQuery && jQuery.fn.niceScroll) {"
    "    jQuery('#popArgeement').getNiceScroll().remove();"
    "    jQuery('#popArgeement').niceScroll({cursorcolor: '#ffb551', cursorwidth: '6px',"
    "      cursorborder: 'none', cursorborderradius: '3px', background: 'rgba(255,196,92,0.16)',"
    "      autohidemode: false, hwacceleration: true, railpadding: {right: 4}});"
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
    PlaceParts();
    connect(ok_, &CTButton::clicked, this, &QWidget::hide);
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

void DlgAgreeInfo::Open(const QPoint& topLeft) {
    // The view first, so the panel's window is made for it once.
    if (!setUp_)
        SetUpPage();
    move(topLeft);
    show();
    raise();
    activateWindow();
}

void DlgAgreeInfo::showEvent(QShowEvent* event) {
    if (!setUp_)
        SetUpPage();
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void DlgAgreeInfo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit shownChanged(false);
}

void DlgAgreeInfo::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape do not close the panel; only its button does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape)
        return event->accept();
    QWidget::keyPressEvent(event);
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
