// Drawing helpers shared by the skin's painters.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>

namespace enqx::skin {

// A small deterministic generator, so that every run draws the same stars and ridges on every
// machine (the standard distributions differ between library versions).
class Rng {
  public:
    explicit Rng(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [lo, hi).
    double Range(double lo, double hi) { return lo + (hi - lo) * (Next() / 4294967296.0); }

  private:
    std::uint32_t state_;
};

// A transparent ARGB picture of the given size.
QImage NewPicture(int width, int height);

// Blurs every channel of a premultiplied picture with three box passes (close to a Gaussian
// of the given radius).
void Blur(QImage& picture, int radius);

// A rectangle with its corners cut off by `cut` pixels: the shape of the skin's buttons.
QPainterPath ChamferedRect(const QRectF& rect, double cut);

// The outline of `text` in `font`, centred on `centre` (optical centre of capital letters).
QPainterPath CentredText(const QString& text, const QFont& font, QPointF centre);

// Draws `shape` blurred by `radius` in `colour` onto `target` (glows and soft shadows).
void DrawGlow(QImage& target, const QPainterPath& shape, const QColor& colour, int radius,
              QPointF offset = {});

}  // namespace enqx::skin
