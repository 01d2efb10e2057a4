#include "ui/ct_button.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace enqx::ui {

CTButton::CTButton(SkinImages& skin, QWidget* parent) : QAbstractButton(parent), skin_(skin) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CTButton::SetImages(int normalId, int hoverId, int pressedId) {
    normal_ = normalId;
    hover_ = hoverId;
    pressed_ = pressedId;
    update();
}

void CTButton::SetToolTipText(const QString& text) {
    setToolTip(text);
}

CTButton::Look CTButton::CurrentLook() const {
    if (!isEnabled() || pressedLook_ || isDown())
        return Look::Pressed;
    return hovered_ ? Look::Hover : Look::Normal;
}

QSize CTButton::sizeHint() const {
    const QImage& normal = skin_.Get(normal_);
    return normal.isNull() ? QSize(16, 16) : normal.size();
}

void CTButton::paintEvent(QPaintEvent*) {
    int id = normal_;
    switch (CurrentLook()) {
        case Look::Pressed:
            id = pressed_;
            break;
        case Look::Hover:
            id = hover_;
            break;
        case Look::Normal:
            break;
    }
    if (id == 0)
        return;
    const QImage& picture = skin_.Get(id);
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

void CTButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CTButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    pressedLook_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CTButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        pressedLook_ = true;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CTButton::changeEvent(QEvent* event) {
    // A button that was hidden or disabled under the cursor starts fresh.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        pressedLook_ = false;
    QAbstractButton::changeEvent(event);
}

}  // namespace enqx::ui
