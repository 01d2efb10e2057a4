/*
 * Builds the transparent pictures the skin art is drawn on and the effects drawn on them.
 * NewPicture sizes an image in device pixels for a ratio. Blur runs three horizontal and vertical
 * box passes over it. DrawGlow fills a shape into a padded NewPicture at the target's ratio, blurs
 * it and paints it onto the target. CentredText and PixelFont give the outlines and fonts that the
 * lettering is drawn with.
 */
#include "ui/paint/skin_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace enqx::ui {

QImage NewPicture(int width, int height, int ratio) {
    QImage picture(width * ratio, height * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

namespace {

// One box pass along rows (horizontal) or columns, on all four channels.
void BoxPass(QImage& picture, int radius, bool horizontal) {
    const int w = picture.width();
    const int h = picture.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // Each line is copied first because results are written back into the same row or column while
    // the running sums still need the original pixels.
    std::vector<std::uint32_t> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb* {
            return horizontal ? reinterpret_cast<QRgb*>(picture.scanLine(l)) + i
                              : reinterpret_cast<QRgb*>(picture.scanLine(i)) + l;
        };
        for (int i = 0; i < length; ++i)
            line[i] = *at(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            // Samples outside the line count as transparent, but the divisor stays the full span,
            // so edges fade out.
            if (i < 0 || i >= length)
                return;
            const std::uint32_t p = line[i];
            sum[0] += sign * int(p >> 24);
            sum[1] += sign * int((p >> 16) & 0xff);
            sum[2] += sign * int((p >> 8) & 0xff);
            sum[3] += sign * int(p & 0xff);
        };
        // The window is primed with -radius..radius-1; each step then adds i+radius, writes, and
        // drops i-radius. With radius 1 the span is 3, and at i=0 the window holds -1, 0 and 1.
        for (int i = -radius; i < radius; ++i)
            add(i, 1);
        const int span = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            *at(i) = (std::uint32_t(sum[0] / span) << 24) | (std::uint32_t(sum[1] / span) << 16) |
                     (std::uint32_t(sum[2] / span) << 8) | std::uint32_t(sum[3] / span);
            add(i - radius, -1);
        }
    }
}

}  // namespace

void Blur(QImage& picture, int radius) {
    if (radius <= 0)
        return;
    const int ratio = std::max(1, qRound(picture.devicePixelRatio()));
    // The radius in logical pixels becomes half as many device pixels per pass, times the ratio:
    // radius 4 at ratio 2 gives 4, and radius 1 still gives 1 times the ratio.
    const int box = std::max(1, radius / 2) * ratio;
    for (int pass = 0; pass < 3; ++pass) {
        BoxPass(picture, box, true);
        BoxPass(picture, box, false);
    }
}

QPainterPath CentredText(const QString& text, const QFont& font, QPointF centre) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QFontMetricsF metrics(font);
    const double width = path.boundingRect().width();
    const double left = path.boundingRect().left();
    // Capital height rather than the bounding box, so that words with and without descenders
    // sit on the same line.
    const double capHeight = metrics.capHeight();
    // Subtracting the left bearing centres the ink horizontally; adding half the cap height to the
    // baseline puts capitals from centre.y - cap/2 to centre.y + cap/2.
    path.translate(centre.x() - left - width / 2, centre.y() + capHeight / 2);
    return path;
}

void DrawGlow(QImage& target, const QPainterPath& shape, const QColor& colour, int radius,
              QPointF offset) {
    // The padding leaves room for the blur's spread, so it is not clipped at the layer's edge.
    const int pad = radius * 2 + 2;
    const QRect box =
        shape.boundingRect().translated(offset).toAlignedRect().adjusted(-pad, -pad, pad, pad);
    QImage layer =
        NewPicture(box.width(), box.height(), std::max(1, qRound(target.devicePixelRatio())));
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-box.topLeft() + offset);
        p.fillPath(shape, colour);
    }
    Blur(layer, radius);
    QPainter p(&target);
    p.drawImage(box.topLeft(), layer);
}

QFont PixelFont(const QString& family, double pixelSize, int weight, double spacing) {
    QFont font(family);
    // Rounds to the nearest whole pixel: 26.5 becomes 27.
    font.setPixelSize(int(pixelSize + 0.5));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (spacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

}  // namespace enqx::ui
