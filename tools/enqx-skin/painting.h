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

#include "ui/paint/skin_paint.h"

namespace enqx::skin {

// Blur, CentredText and DrawGlow are the window's own (src/ui/paint), so that the words it draws
// on the buttons at run time look as the generator's art.
using ui::Blur;
using ui::CentredText;
using ui::DrawGlow;

// The render scale of the pictures being drawn: device pixels per pixel of the window's design
// (1, or 2 for scale-2 screens). Every painter draws in design pixels on pictures made by
// NewPicture, so one set of drawing code gives the same art at either scale. The generator draws
// one set at a time on one thread; the scale holds until it is set again.
void SetRenderScale(int scale);
int RenderScale();

// A transparent picture of `width` x `height` design pixels at the render scale.
QImage NewPicture(int width, int height);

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

// A rectangle with its corners cut off by `cut` pixels: the shape of the skin's buttons.
QPainterPath ChamferedRect(const QRectF& rect, double cut);

}  // namespace enqx::skin
