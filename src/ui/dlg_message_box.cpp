#include "ui/dlg_message_box.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QPainter>

#include "platform/message_box.h"
#include "ui/ct_button.h"
#include "ui/skin_font.h"
#include "ui/window_scale.h"

namespace enqx::ui {
namespace {

constexpr QSize kBoxSize{704, 413};
constexpr QRect kOkButton{255, 335, 173, 75};
// A question's two buttons side by side where the one button sits.
constexpr QRect kFirstOfTwo{160, 335, 173, 75};
constexpr QRect kSecondOfTwo{371, 335, 173, 75};
constexpr QRect kTextArea{50, 75, 576, 135};

}  // namespace

CDlgMessageBox::CDlgMessageBox(SkinImages& skin, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), skin_(skin) {
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    // The box takes the focus itself when it opens and from a click, never from Tab: every Tab
    // stop is a button that shows its mark.
    setFocusPolicy(Qt::ClickFocus);
    const QImage& picture = skin_.Get(kPopPicture);
    designSize_ = picture.isNull() ? kBoxSize : picture.size();
    setFixedSize(designSize_);
    ok_ = new CTButton(skin_, this);
    ok_->setObjectName("ok");
    ok_->SetImages(6055, 6058, 6056);
    ok_->setFocusPolicy(Qt::TabFocus);
    connect(ok_, &CTButton::clicked, this, [this] { done(firstAnswer_); });
    second_ = new CTButton(skin_, this);
    second_->setObjectName("second");
    second_->SetImages(6055, 6058, 6056);
    second_->setFocusPolicy(Qt::TabFocus);
    second_->hide();
    connect(second_, &CTButton::clicked, this, [this] { done(secondAnswer_); });
    PlaceButtons();
}

void CDlgMessageBox::PlaceButtons() {
    const bool two = second_->isVisibleTo(this);
    ok_->setGeometry(ScaledRect(two ? kFirstOfTwo : kOkButton, scale_));
    second_->setGeometry(ScaledRect(kSecondOfTwo, scale_));
}

void CDlgMessageBox::SetButtons(unsigned buttons, const QString& first, const QString& second) {
    const bool two = buttons == MB_YESNO || buttons == MB_OKCANCEL;
    firstAnswer_ = buttons == MB_YESNO ? IDYES : IDOK;
    secondAnswer_ = buttons == MB_YESNO ? IDNO : IDCANCEL;
    ok_->SetWord(first, WordStyle::DialogButton);
    ok_->setAccessibleName(first);
    second_->SetWord(second, WordStyle::DialogButton);
    second_->setAccessibleName(second);
    second_->setVisible(two);
    PlaceButtons();
    // Tab goes from the first button to the second.
    setTabOrder(ok_, second_);
}

int CDlgMessageBox::Ask() {
    const int result = exec();
    if (result == firstAnswer_ || result == secondAnswer_)
        return result;
    return result == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CDlgMessageBox::SetPlacement(const QRect& owner, const QRect& work, double ownerScale) {
    // Drawn as much smaller as the window it belongs to (a small screen, or a scale-2 screen
    // whose work area counts half its pixels), and never larger than the work area.
    const double scale = std::min(ownerScale > 0 ? ownerScale : 1, FitFactor(designSize_, work));
    if (scale != scale_) {
        scale_ = scale;
        setFixedSize(ScaledSize(designSize_, scale_));
        PlaceButtons();
    }
    move(KeptInside(QRect(PlacementFor(owner, size()), size()), work));
}

QPoint CDlgMessageBox::PlacementFor(const QRect& owner, const QSize& box) {
    // QRect's right and bottom are inclusive; the owner's extent is its width and height.
    const int left = owner.left() + (owner.width() - box.width()) / 2 + 100;
    const int top = owner.top() + (owner.height() - box.height()) / 2 - 60;
    return {left, top};
}

void CDlgMessageBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Held by the box, not by its first button.
    setFocus(Qt::ActiveWindowFocusReason);
}

void CDlgMessageBox::SetText(const QString& text) {
    text_ = text;
    update();
}

void CDlgMessageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& picture = skin_.Get(kPopPicture);
    if (picture.isNull())
        painter.fillRect(rect(), QColor(107, 80, 80));
    else
        painter.drawImage(QRectF(rect()), skin_.Sized(kPopPicture, size(), devicePixelRatioF()));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(PlainTextFont(std::max(8, int(std::lround(18 * scale_))), true));
    painter.setPen(Qt::white);
    painter.drawText(ScaledRect(kTextArea, scale_), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     text_);
}

void CDlgMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace enqx::ui
