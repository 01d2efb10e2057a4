/*
 * Draws an image button from three skin pictures chosen by its current look, with an optional word
 * layer over them and the keyboard focus mark on top. CurrentLook merges the disabled state, Qt's
 * own down state and pressedLook_. pressedLook_ is set on a left press and cleared only on leave
 * or on disabling. Word layers are cached per look. SetWord and resize empty the cache, and
 * WordLayer fills it again on the next paint.
 */
#include "ui/ct_button.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/skin_font.h"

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

void CTButton::SetWord(const QString& word, WordStyle style) {
    wordStyle_ = style;
    wordLayers_ = {};
    setText(word);
    update();
}

QSize CTButton::DesignSize() const {
    const QImage& normal = skin_.Get(normal_);
    // Without a normal picture the current size stands in, so the word's scale is then just the
    // pixel ratio.
    return normal.isNull() ? size() : normal.size();
}

const QImage& CTButton::WordLayer(Look look) {
    // One cached layer per look, indexed by the enum's value: Normal 0, Hover 1, Pressed 2.
    QImage& layer = wordLayers_[static_cast<size_t>(look)];
    const qreal ratio = devicePixelRatioF();
    // An empty layer, from SetWord or a resize, or one made for another pixel ratio (the button
    // moved screens) is lettered again.
    if (layer.isNull() || layer.devicePixelRatio() != ratio) {
        const WordLook wordLook = look == Look::Pressed ? WordLook::Pressed
                                  : look == Look::Hover ? WordLook::Hover
                                                        : WordLook::Normal;
        // Laid out on the pictures' design, drawn at this button's size in device pixels.
        const QSize design = DesignSize();
        // Device pixels per design pixel: ratio 2, width 150 and design width 300 give 1.0.
        const double scale = ratio * width() / design.width();
        layer = DrawButtonWord(text(), wordStyle_, wordLook, design, DisplayFontFamily(), scale);
        layer.setDevicePixelRatio(ratio);
    }
    return layer;
}

CTButton::Look CTButton::CurrentLook() const {
    if (!isEnabled() || pressedLook_ || isDown())
        return Look::Pressed;
    return hovered_ ? Look::Hover : Look::Normal;
}

QSize CTButton::sizeHint() const {
    const QImage& normal = skin_.Get(normal_);
    // With no normal picture the layout gets a small placeholder size.
    return normal.isNull() ? QSize(16, 16) : normal.size();
}

void CTButton::paintEvent(QPaintEvent*) {
    const Look look = CurrentLook();
    int id = normal_;
    switch (look) {
        case Look::Pressed:
            id = pressed_;
            break;
        case Look::Hover:
            id = hover_;
            break;
        case Look::Normal:
            break;
    }
    QPainter painter(this);
    // Id 0 is the default before SetImages, so a look with no picture draws nothing beneath the
    // word.
    if (id != 0) {
        const QImage& picture = skin_.Sized(id, size(), devicePixelRatioF());
        if (!picture.isNull())
            painter.drawImage(QRectF(rect()), picture);
    }
    if (wordStyle_ != WordStyle::None && !text().isEmpty())
        painter.drawImage(QPointF(0, 0), WordLayer(look));
    if (FocusMarkShown())
        DrawFocusMark(painter, rect());
}

void CTButton::focusInEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QAbstractButton::focusInEvent(event);
}

void CTButton::focusOutEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QAbstractButton::focusOutEvent(event);
}

void CTButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CTButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    // Leaving ends a held press look, even one kept after the release.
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

void CTButton::resizeEvent(QResizeEvent* event) {
    // Each layer is sized from the button's width, so a resize makes every cached layer stale.
    wordLayers_ = {};
    QAbstractButton::resizeEvent(event);
}

void CTButton::changeEvent(QEvent* event) {
    // A button that was hidden or disabled under the cursor starts fresh.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        pressedLook_ = false;
    QAbstractButton::changeEvent(event);
}

}  // namespace enqx::ui
