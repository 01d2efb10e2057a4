// Drawing helpers of the skin's art, shared by the window (the words it draws on its buttons) and
// the skin generator (tools/enqx-skin), so that both draw alike. Qt Gui only.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>

namespace enqx::ui {

// A transparent premultiplied ARGB picture of the given size in logical pixels, with `ratio`
// device pixels per logical pixel (a whole number): a painter on it draws in logical pixels, so
// the same drawing code gives the same art at twice the pixels for a scale-2 screen.
QImage NewPicture(int width, int height, int ratio = 1);

// Blurs every channel of a premultiplied picture with three box passes (close to a Gaussian of
// the given radius in logical pixels; the passes are as many device pixels wider as the
// picture's device pixel ratio, so a picture drawn at ratio 2 is blurred alike).
void Blur(QImage& picture, int radius);

// The outline of `text` in `font`, centred on `centre` (optical centre of capital letters).
QPainterPath CentredText(const QString& text, const QFont& font, QPointF centre);

// Draws `shape` blurred by `radius` in `colour` onto `target` (glows and soft shadows), at the
// target's device pixel ratio.
void DrawGlow(QImage& target, const QPainterPath& shape, const QColor& colour, int radius,
              QPointF offset = {});

// A font of `family` with a pixel size, weight and letter spacing in pixels, unhinted so that its
// outlines are the same on every machine.
QFont PixelFont(const QString& family, double pixelSize, int weight = QFont::Bold,
                double spacing = 0);

}  // namespace enqx::ui
