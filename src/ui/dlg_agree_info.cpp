#include "ui/dlg_agree_info.h"

#include <QPainter>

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

DlgAgreeInfo::DlgAgreeInfo(SkinImages& skin, AgreementPage page, QWidget* parent)
    : QWidget(parent), skin_(skin), page_(std::move(page)) {
    resize(kPanelSize);
    ok_ = new CTButton(skin_, this);
    ok_->setObjectName("agreementOk");
    ok_->setGeometry(kOkButton);
    ok_->SetImages(6055, 6058, 6056);
    connect(ok_, &CTButton::clicked, this, &QWidget::hide);
}

void DlgAgreeInfo::showEvent(QShowEvent* event) {
    if (!setUp_)
        SetUpPage();
    QWidget::showEvent(event);
}

void DlgAgreeInfo::SetUpPage() {
    setUp_ = true;
    view_ = LoadAgreementPageView(page_.viewModule, this);
    if (!view_)
        return;
    QWidget* widget = view_->Widget();
    widget->setObjectName("HTML1");
    widget->setGeometry(kViewArea);
    ok_->raise();
    widget->show();
    if (page_.folder.empty()) {
        OutputDebugText("agreement page not unpacked; the panel shows no page");
        return;
    }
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
    painter.drawImage(0, 0, picture);
}

}  // namespace enqx::ui
