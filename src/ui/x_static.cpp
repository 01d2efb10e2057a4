/*
 * Paints a single-line label scaled by scale_, with a dark shadow one design pixel below it;
 * setting an unchanged text or scale repaints nothing.
 */
#include "ui/x_static.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

namespace enqx::ui {

CXStatic::CXStatic(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CXStatic::SetTextStyle(const QColor& text, const QColor& fill, const QFont& font) {
    textColour_ = text;
    fillColour_ = fill;
    font_ = font;
    update();
}

void CXStatic::SetText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    update();
}

void CXStatic::SetScale(qreal scale) {
    // A zero or negative scale is ignored, leaving the last good one.
    if (scale_ == scale || scale <= 0)
        return;
    scale_ = scale;
    update();
}

int CXStatic::TextWidth() const {
    // Measured at the design size and scaled: an advance of 100.2 at 0.943 gives 94.49, rounded up
    // to 95.
    return text_.isEmpty() ? 0
                           : int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_) * scale_));
}

void CXStatic::paintEvent(QPaintEvent*) {
    if (text_.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale_, scale_);
    // The area is in design units: a 104-pixel-wide widget at 0.943 lays text out across about
    // 110.
    const QRectF area(0, 0, width() / scale_, height() / scale_);
    painter.setFont(font_);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // A soft dark shadow keeps the text legible where the art behind it is light.
    painter.setPen(QColor(0, 0, 0, 150));
    painter.drawText(area.translated(0, 1), flags, text_);
    painter.setPen(textColour_);
    painter.drawText(area, flags, text_);
}

}  // namespace enqx::ui
