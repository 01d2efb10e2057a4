// The window's drawing scale. The skin is drawn for a 1357 x 719 surface; on a work area smaller
// than that (a 1280 x 720 screen, or 1366 x 768 with a tall panel) the whole window is drawn
// smaller by one factor, never cut off: its size, every control's place and hit area, the texts
// and the pictures. The factor is applied by the window itself rather than through Qt's device
// scale, because Qt 6.4 draws a window with a device scale below 1 at full size and clipped.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace enqx::ui {

// 1 when `design` fits into `work`; the largest factor below 1 that makes it fit otherwise. An
// empty work area (no screen known) leaves the window at its design size.
double FitFactor(QSize design, const QRect& work);

// A rectangle of the design at `factor`: its edges are scaled and rounded, so that rectangles
// that touch in the design still touch.
QRect ScaledRect(const QRect& design, double factor);
QSize ScaledSize(QSize design, double factor);
QPoint ScaledPoint(QPoint design, double factor);

// Where a window at `window` goes to lie wholly inside `work`: its place when it does already,
// else moved by as little as it takes (to the work area's left or top edge when it is wider or
// taller). An empty work area leaves it where it is.
QPoint KeptInside(const QRect& window, const QRect& work);

}  // namespace enqx::ui
