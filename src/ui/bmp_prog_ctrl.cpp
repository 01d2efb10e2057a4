#include "ui/bmp_prog_ctrl.h"

#include <QPainter>
#include <algorithm>

namespace enqx::ui {
namespace {

// The track of both styles is this wide; style 1 fills 12 pixels high, style 2 three.
constexpr int kTrackWidth = 996;

}  // namespace

CBmpProgCtrl::CBmpProgCtrl(SkinImages& skin, QWidget* parent) : QWidget(parent), skin_(skin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CBmpProgCtrl::SetRange(int a, int b) {
    minimum_ = std::min(a, b);
    maximum_ = std::max(a, b);
    update();
}

bool CBmpProgCtrl::SetPos(int position, const QString& text) {
    if (position < minimum_ || position > maximum_)
        return false;
    const int before = FillWidth();
    position_ = position;
    text_ = text;
    if (FillWidth() != before)
        update();
    return true;
}

void CBmpProgCtrl::SetStyle(int style) {
    if (style_ == style)
        return;
    style_ = style;
    update();
}

int CBmpProgCtrl::FillWidth() const {
    // An empty range has no fill.
    if (maximum_ <= minimum_)
        return 0;
    // The position starts at 0, below a range that starts at 1.
    const double share = double(position_ - minimum_) / double(maximum_ - minimum_);
    return std::max(0, static_cast<int>(share * kTrackWidth));
}

void CBmpProgCtrl::paintEvent(QPaintEvent*) {
    const int fill = FillWidth();
    if (fill <= 0 || (style_ != 1 && style_ != 2))
        return;
    const QImage& picture =
        skin_.ForRatio(style_ == 1 ? kBarStyle1Picture : kBarStyle2Picture, devicePixelRatioF());
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Laid out on the design's track; a bar placed narrower (a scaled-down window) draws smaller.
    const qreal scale = qreal(width()) / kTrackWidth;
    painter.scale(scale, scale);
    // Style 2 is a thin line under the download bar, or a full bar when given the room.
    const int barHeight = style_ == 1 ? 12 : (height() / scale >= 11.5 ? 12 : 3);
    painter.drawImage(QRect(0, 0, fill, barHeight), picture);
}

}  // namespace enqx::ui
