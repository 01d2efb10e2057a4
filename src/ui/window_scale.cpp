/*
 * Turns design-pixel geometry into the window's scaled geometry: FitFactor picks one factor from
 * the work area, the Scaled functions apply it with rounding, and KeptInside moves a window back
 * onto the work area.
 */
#include "ui/window_scale.h"

#include <algorithm>
#include <cmath>

namespace enqx::ui {
namespace {

int Scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

}  // namespace

// With a 1280 x 720 work area: wide 0.943, high 1.001, so 0.943; the cap at 1 keeps a big screen
// from enlarging.
double FitFactor(QSize design, const QRect& work) {
    if (work.isEmpty() || design.isEmpty())
        return 1;
    const double wide = double(work.width()) / design.width();
    const double high = double(work.height()) / design.height();
    return std::min({1.0, wide, high});
}

QRect ScaledRect(const QRect& design, double factor) {
    if (factor == 1)
        return design;
    const int left = Scaled(design.left(), factor);
    const int top = Scaled(design.top(), factor);
    // Scaling edges rather than the width keeps neighbours touching: at 0.5, x 1 to 4 becomes 1 to
    // 2, and a rect starting at 4 starts at 2.
    const int right = Scaled(design.left() + design.width(), factor);
    const int bottom = Scaled(design.top() + design.height(), factor);
    return {left, top, right - left, bottom - top};
}

QSize ScaledSize(QSize design, double factor) {
    return ScaledRect(QRect(QPoint(0, 0), design), factor).size();
}

QPoint ScaledPoint(QPoint design, double factor) {
    return {Scaled(design.x(), factor), Scaled(design.y(), factor)};
}

QPoint KeptInside(const QRect& window, const QRect& work) {
    if (work.isEmpty())
        return window.topLeft();
    auto kept = [](int at, int length, int start, int room) {
        // When the window is longer than the room, max wins and it starts at the edge.
        return std::max(start, std::min(at, start + room - length));
    };
    return {kept(window.x(), window.width(), work.x(), work.width()),
            kept(window.y(), window.height(), work.y(), work.height())};
}

}  // namespace enqx::ui
