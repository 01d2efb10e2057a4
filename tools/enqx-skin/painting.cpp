/*
 * Keeps the render scale in one file-scoped variable that NewPicture reads on every call, so it
 * starts at 1 and SetRenderScale must run before the pictures it should affect are made;
 * ChamferedRect traces its eight-cornered outline clockwise from the top edge.
 */
#include "painting.h"

namespace enqx::skin {
namespace {

int renderScale = 1;

}  // namespace

void SetRenderScale(int scale) {
    renderScale = scale;
}

int RenderScale() {
    return renderScale;
}

QImage NewPicture(int width, int height) {
    return ui::NewPicture(width, height, renderScale);
}

QPainterPath ChamferedRect(const QRectF& r, double cut) {
    QPainterPath path;
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

}  // namespace enqx::skin
