#include "ui/dlg_agree_info.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/debug_output.h"
#include "ui/agreement_files.h"
#include "ui/ct_button.h"

namespace enqx::ui {
namespace {

constexpr QSize kPanelSize{704, 413};
// The view reaches 46 pixels past the panel's left edge, so the page's frame lines up with the
// panel's picture.
constexpr QRect kViewArea{-46, 0, 750, 394};
constexpr QRect kOkButton{275, 335, 173, 75};

// Keeps the page's body free of the view's own scroll bars and border (the page scrolls its text
// itself), and ends the text above the panel's OK button.
constexpr char kBodyStyle[] =
    "(function () {"
    "  document.body.setAttribute('scroll', 'no');"
    "  document.body.style.overflow = 'hidden';"
    "  document.body.style.border = 'none';"
    "  var rule = document.createElement('style');"
    "  rule.textContent = '#popArgeement { height: 236px !important; }';"
    "  document.head.appendChild(rule);"
    "  if (window.jQuery && jQuery.fn.getNiceScroll)"
    "    jQuery('#popArgeement').getNiceScroll().resize();"
    "})();";

}  // namespace

DlgAgreeInfo::DlgAgreeInfo(SkinImages& skin, std::string pageFolder, QWidget* parent)
    : QWidget(parent), skin_(skin), pageFolder_(std::move(pageFolder)) {
    resize(kPanelSize);
    ok_ = new CTButton(skin_, this);
    ok_->setObjectName("agreementOk");
    ok_->setGeometry(kOkButton);
    ok_->SetImages(6055, 6058, 6056);
    connect(ok_, &CTButton::clicked, this, &QWidget::hide);
}

void DlgAgreeInfo::showEvent(QShowEvent* event) {
    if (!view_)
        SetUpPage();
    QWidget::showEvent(event);
}

void DlgAgreeInfo::SetUpPage() {
    view_ = new QWebEngineView(this);
    view_->setObjectName("HTML1");
    view_->setGeometry(kViewArea);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->page()->setBackgroundColor(Qt::transparent);
    view_->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    view_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    view_->installEventFilter(this);
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok)
            view_->page()->runJavaScript(kBodyStyle);
        loaded_ = ok;
        emit pageFinished(ok);
    });
    ok_->raise();
    view_->show();
    if (pageFolder_.empty()) {
        OutputDebugText("agreement page not unpacked; the panel shows no page");
        return;
    }
    view_->load(QUrl::fromLocalFile(QString::fromStdString(pageFolder_ + kAgreementPage)));
}

void DlgAgreeInfo::paintEvent(QPaintEvent*) {
    const QImage& picture = skin_.Get(kPopPicture);
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

bool DlgAgreeInfo::eventFilter(QObject* watched, QEvent* event) {
    // The page takes no keys: nothing in it is meant to be driven from the keyboard. Its input
    // goes to a child the view makes later, so that child is watched as soon as it appears.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace enqx::ui
