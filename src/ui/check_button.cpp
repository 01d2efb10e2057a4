/*
 * Draws a check box as its ticked or unticked skin picture, scaled so its height fills the widget,
 * with the button's text beside it. SetCheck repaints only when the tick changes. Each focus
 * change goes to focusMark_ before the base class handles it. The mark surrounds the picture, or
 * the whole widget when there is no picture.
 */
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
    const int id = checked_ ? kCheckedPicture : kUncheckedPicture;
    const QImage& design = skin_.Get(id);
    // The picture's height fills the box; beside it, room for a text.
    QRect box;
    if (!design.isNull()) {
        // The width keeps the picture's aspect ratio at the widget's height: a 24 x 16 picture in
        // a 24-pixel-high widget gives a 36 x 24 box.
        box = QRect(0, 0, design.width() * height() / design.height(), height());
        painter.drawImage(QRectF(box), skin_.Sized(id, box.size(), devicePixelRatioF()));
    }
    if (!text().isEmpty()) {
        const int left = box.width() + 2;
        painter.drawText(rect().adjusted(left, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    if (FocusMarkShown())
        DrawFocusMark(painter, box.isEmpty() ? rect() : box);
}

void CCheckButton::focusInEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QAbstractButton::focusInEvent(event);
}

void CCheckButton::focusOutEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QAbstractButton::focusOutEvent(event);
}

}  // namespace enqx::ui
