#include "ui/check_button.h"

#include <QPainter>

namespace enqx::ui {

CCheckButton::CCheckButton(SkinImages& skin, QWidget* parent)
    : QAbstractButton(parent), skin_(skin) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CCheckButton::SetCheck(bool checked) {
    if (checked_ == checked)
        return;
    checked_ = checked;
    update();
}

void CCheckButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage& picture = skin_.Get(checked_ ? kCheckedPicture : kUncheckedPicture);
    if (!picture.isNull())
        painter.drawImage(0, 0, picture);
    if (!text().isEmpty()) {
        const int left = (picture.isNull() ? 0 : picture.width()) + 2;
        painter.drawText(rect().adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace enqx::ui
