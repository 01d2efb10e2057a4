// Title-bar buttons, the agreement link, the options chevrons, the folder button, the check box
// and the progress bar fills.
#include <QLinearGradient>
#include <QPainter>

#include "painting.h"
#include "palette.h"
#include "pictures.h"

namespace enqx::skin {

namespace {

using namespace palette;

// Icon colour per look: quiet at rest, orange under the cursor, deep orange when pressed.
QColor GlyphColour(Look look) {
    // Checked, Unchecked and Normal all take the default frost colour.
    switch (look) {
        case Look::Hover:
            return kOrange;
        case Look::Pressed:
            return kOrangeDeep;
        default:
            return WithAlpha(kFrost, 210);
    }
}

// Turns a centre-line path into a filled outline of the given width, so callers can fill it and
// glow it as a shape; simplified() merges overlapping pieces, such as the cross's two strokes,
// into one outline.
QPainterPath Stroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

// A glyph with a glow in the hover state and a one-pixel sink in the pressed state.
void DrawGlyph(QImage& picture, const QPainterPath& glyph, Look look) {
    // The pressed glyph is moved one pixel down before anything is drawn, so its fill lands at the
    // sunk position.
    const QPainterPath shape = look == Look::Pressed ? glyph.translated(0, 1) : glyph;
    // Hover gets an orange glow and Normal a dark one; Pressed has no glow and relies on its
    // one-pixel sink.
    if (look == Look::Hover)
        DrawGlow(picture, shape, QColor(255, 160, 60, 220), 3);
    if (look == Look::Normal)
        DrawGlow(picture, shape, QColor(0, 0, 0, 200), 2, {0, 1});
    // The painter is opened only after DrawGlow has worked on the image, so the glyph is filled on
    // top of its glow.
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape, GlyphColour(look));
}

QImage CloseToTray(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    // Normal has no backing plate; hover gets a faint warm one, pressed a dark one.
    if (row.look != Look::Normal) {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(row.look == Look::Hover ? QColor(255, 181, 81, 44) : QColor(0, 0, 0, 120));
        // Inset 2 pixels at the sides and 1 at top and bottom: in the 30 by 24 picture the plate
        // is 26 by 22.
        p.drawRoundedRect(QRectF(2, 1, row.width - 4, row.height - 2), 4, 4);
    }
    QPainterPath cross;
    // In the 30 by 24 picture the centre is (15, 12); arms of 5.5 make the cross about 11 pixels
    // square before stroking.
    const QPointF c(row.width / 2.0, row.height / 2.0);
    cross.moveTo(c + QPointF(-5.5, -5.5));
    cross.lineTo(c + QPointF(5.5, 5.5));
    cross.moveTo(c + QPointF(5.5, -5.5));
    cross.lineTo(c + QPointF(-5.5, 5.5));
    DrawGlyph(picture, Stroked(cross, 2.2), row.look);
    return picture;
}

QImage Minimise(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    QPainterPath bar;
    // The bar sits 4 pixels below the middle: in the 16 by 24 picture it runs from x 3 to 13 at y
    // 16.
    bar.moveTo(3, row.height / 2.0 + 4);
    bar.lineTo(row.width - 3, row.height / 2.0 + 4);
    DrawGlyph(picture, Stroked(bar, 2.2), row.look);
    return picture;
}

QImage OptionsChevron(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel offsets keep the 1-pixel outline crisp; at 74 by 16 the pill is 63 by 15, and a
    // radius of 7.5 (half its height) makes its ends round.
    const QRectF pill(5.5, 0.5, row.width - 11, row.height - 1);
    p.setPen(QPen(WithAlpha(kTeal, 170), 1));
    p.setBrush(QColor(14, 52, 70, 150));
    p.drawRoundedRect(pill, 7.5, 7.5);
    const bool down = row.art == Art::OptionsOpen;
    const QPointF c = pill.center();
    // A positive tip puts the point below the centre, so the open chevron points down and the
    // close chevron up.
    const double tip = down ? 3 : -3;
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-6, -tip));
    chevron.lineTo(c + QPointF(0, tip));
    chevron.lineTo(c + QPointF(6, -tip));
    p.setPen(QPen(kOrange, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    // Short rules either side of the chevron.
    p.setPen(QPen(WithAlpha(kOrange, 120), 1));
    // The rules run from 12 to 22 pixels out on each side, leaving a gap around the chevron's
    // 6-pixel arms.
    p.drawLine(QPointF(c.x() - 22, c.y()), QPointF(c.x() - 12, c.y()));
    p.drawLine(QPointF(c.x() + 12, c.y()), QPointF(c.x() + 22, c.y()));
    return picture;
}

QImage Browse(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    // Pressed moves the plate, and the folder placed from the plate's centre, one pixel down.
    const double sink = row.look == Look::Pressed ? 1 : 0;
    // A 36 by 28 plate inside the 64 by 64 picture leaves a margin for the glow drawn around it.
    const QRectF plate = QRectF(14, 18, 36, 28).translated(0, sink);
    QPainterPath shape;
    shape.addRoundedRect(plate, 5, 5);
    if (row.look == Look::Hover)
        DrawGlow(picture, shape, QColor(255, 160, 60, 200), 5);
    if (row.look == Look::Normal)
        DrawGlow(picture, shape, QColor(0, 0, 0, 180), 3, {0, 2});
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, plate.top(), 0, plate.bottom());
    if (row.look == Look::Pressed) {
        fill.setColorAt(0, QColor(8, 24, 34));
        fill.setColorAt(1, QColor(12, 36, 48));
    } else {
        fill.setColorAt(0, row.look == Look::Hover ? QColor(40, 110, 126) : QColor(28, 84, 100));
        fill.setColorAt(1, QColor(10, 34, 48));
    }
    p.fillPath(shape, fill);
    p.setPen(QPen(row.look == Look::Hover ? kOrange : WithAlpha(kTeal, 200), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);

    // Folder: a tab and a body, open at the front.
    const QPointF o = plate.center() + QPointF(-10, -7);
    QPainterPath back;
    back.moveTo(o + QPointF(0, 2));
    back.lineTo(o + QPointF(7, 2));
    back.lineTo(o + QPointF(9, 4));
    back.lineTo(o + QPointF(20, 4));
    back.lineTo(o + QPointF(20, 14));
    back.lineTo(o + QPointF(0, 14));
    back.closeSubpath();
    // The front is filled after the back and covers its lower part; its top edge is 2 pixels wider
    // than its bottom, so the folder reads as open.
    QPainterPath front;
    front.moveTo(o + QPointF(2, 7));
    front.lineTo(o + QPointF(22, 7));
    front.lineTo(o + QPointF(20, 14));
    front.lineTo(o + QPointF(0, 14));
    front.closeSubpath();
    // The back is a darker shade of the folder colour, so the front stands out against it.
    const QColor folder = row.look == Look::Pressed ? kOrangeDeep : kOrange;
    p.fillPath(back, folder.darker(140));
    QLinearGradient frontFill(0, o.y() + 7, 0, o.y() + 14);
    frontFill.setColorAt(0, row.look == Look::Pressed ? kOrange : kOrangeLight);
    frontFill.setColorAt(1, folder);
    p.fillPath(front, frontFill);
    return picture;
}

QImage CheckBox(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    // Half-pixel corners keep the 1-pixel border crisp; the 18-pixel box in the 39 by 31 picture
    // leaves room for the checked glow.
    const QRectF box(13.5, 12.5, 18, 18);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    const bool ticked = row.look == Look::Checked;
    if (ticked)
        DrawGlow(picture, shape, QColor(255, 160, 60, 150), 4);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    if (ticked) {
        fill.setColorAt(0, kOrangeLight);
        fill.setColorAt(0.5, kOrange);
        fill.setColorAt(1, kOrangeDeep);
    } else {
        fill.setColorAt(0, QColor(1, 3, 8, 240));
        fill.setColorAt(1, QColor(12, 32, 44, 240));
    }
    p.fillPath(shape, fill);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ticked ? QColor(60, 24, 4, 230) : WithAlpha(kTeal, 210), 1));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (ticked) {
        QPainterPath tick;
        // The tick's three points are offsets from the box's top-left: down to the bottom of the
        // short stroke, then up to the right.
        tick.moveTo(box.left() + 4, box.top() + 9.5);
        tick.lineTo(box.left() + 7.8, box.top() + 13.5);
        tick.lineTo(box.left() + 14.5, box.top() + 4.5);
        p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
    }
    return picture;
}

}  // namespace

QImage DrawSmallControl(const SkinPicture& row) {
    switch (row.art) {
        case Art::CloseToTray:
            return CloseToTray(row);
        case Art::Minimise:
            return Minimise(row);
        case Art::AgreementLink:
            // The link is its words alone, drawn by the window in its language.
            return NewPicture(row.width, row.height);
        case Art::OptionsOpen:
        case Art::OptionsClose:
            return OptionsChevron(row);
        case Art::Browse:
            return Browse(row);
        case Art::CheckBox:
            return CheckBox(row);
        default:
            // Any other art gets an empty transparent picture of the row's size.
            return NewPicture(row.width, row.height);
    }
}

// The bars' fills are stretched to the filled width, so they run from a deep to a bright colour
// along their length (the bright end is always the bar's head) with gloss across it.
QImage DrawBar(const SkinPicture& row) {
    QImage picture = NewPicture(row.width, row.height);
    QPainter p(&picture);
    // Only the two bar kinds reach here; anything that is not the download fill is drawn as the
    // teal extract fill.
    const bool download = row.art == Art::BarDownload;
    // The gradient spans the picture's full width; since the picture is stretched to the filled
    // width, its bright end always sits at the bar's head.
    QLinearGradient along(0, 0, row.width, 0);
    if (download) {
        along.setColorAt(0, QColor(176, 72, 14));
        along.setColorAt(0.6, kOrangeDeep.lighter(115));
        along.setColorAt(0.93, kOrange);
        // The last 7 percent brightens to near white, giving a glowing head.
        along.setColorAt(1, QColor(255, 244, 214));
    } else {
        along.setColorAt(0, QColor(14, 92, 110));
        along.setColorAt(0.7, kTeal);
        along.setColorAt(1, kTealBright);
    }
    p.fillRect(picture.rect(), along);
    // The download fill gets gloss from top to bottom, light above and dark below the middle; the
    // 3-pixel extract fill gets only a one-pixel highlight on its top row.
    if (download) {
        QLinearGradient across(0, 0, 0, row.height);
        across.setColorAt(0, QColor(255, 255, 255, 110));
        across.setColorAt(0.45, QColor(255, 255, 255, 20));
        across.setColorAt(0.55, QColor(0, 0, 0, 0));
        across.setColorAt(1, QColor(0, 0, 0, 90));
        p.fillRect(picture.rect(), across);
    } else {
        p.fillRect(QRectF(0, 0, row.width, 1), QColor(255, 255, 255, 70));
    }
    return picture;
}

}  // namespace enqx::skin
