// The application and tray icon: the title's gold initial and star on a night-blue tile.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "painting.h"
#include "palette.h"
#include "pictures.h"

namespace enqx::skin {

QImage DrawAppIcon(const SkinPicture& row, const Fonts& fonts) {
    using namespace palette;
    // Every size below is given for a 256-pixel-wide design and scaled by s. For a 64-wide row s
    // is 0.25, so the tile is 56 by 56 at (4, 4).
    const double s = row.width / 256.0;
    QImage icon = NewPicture(row.width, row.height);
    const QRectF tile(16 * s, 16 * s, 224 * s, 224 * s);
    QPainterPath shape;
    shape.addRoundedRect(tile, 46 * s, 46 * s);
    DrawGlow(icon, shape, QColor(0, 0, 0, 200), int(8 * s), {0, 4 * s});

    // The shadow is drawn before p opens on the image, and p ends before the letter's DrawGlow
    // calls, which also take the image.
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, tile.top(), 0, tile.bottom());
    fill.setColorAt(0, QColor(18, 44, 76));
    fill.setColorAt(1, kNight);
    p.fillPath(shape, fill);
    QRadialGradient halo(tile.center() + QPointF(0, 10 * s), 110 * s);
    halo.setColorAt(0, QColor(40, 170, 190, 110));
    halo.setColorAt(1, QColor(40, 170, 190, 0));
    p.fillPath(shape, halo);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(WithAlpha(kOrange, 220), 5 * s));
    // The border sits 6*s inside the tile with a radius of 40*s (46 minus 6), so it follows the
    // outer corners.
    p.drawRoundedRect(tile.adjusted(6 * s, 6 * s, -6 * s, -6 * s), 40 * s, 40 * s);
    p.end();

    const QFont font = PixelFont(fonts.title, 178 * s, QFont::Bold);
    // The letter sits 16*s below the tile's centre, which leaves room for the star above it.
    const QPainterPath letter = CentredText("V", font, tile.center() + QPointF(0, 16 * s));
    DrawGlow(icon, letter, QColor(0, 0, 0, 220), int(6 * s), {0, 5 * s});
    DrawGlow(icon, letter, QColor(255, 150, 50, 140), int(10 * s));
    QPainter q(&icon);
    q.setRenderHint(QPainter::Antialiasing);
    // The dark pen is stroked before the gold fill covers its inner half, so about 3*s of outline
    // shows around the letter.
    q.strokePath(letter,
                 QPen(QColor(30, 12, 2), 6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF box = letter.boundingRect();
    // The gradient spans the letter's own box, so the pale top and dark foot land on the letter at
    // any size.
    QLinearGradient gold(0, box.top(), 0, box.bottom());
    gold.setColorAt(0, QColor(255, 246, 214));
    gold.setColorAt(0.45, kOrange);
    gold.setColorAt(1, QColor(170, 80, 18));
    q.fillPath(letter, gold);

    // The star of the emblem above the letter.
    const QPointF star(tile.center().x(), tile.top() + 40 * s);
    QPainterPath glint;
    // Even steps reach 22*s and odd steps 5*s. The first point is straight up (-π/2) and each step
    // turns 45°, so the four long points face up, right, down and left.
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4 - M_PI / 2;
        const double r = (i % 2 == 0 ? 22 : 5) * s;
        const QPointF pt = star + QPointF(std::cos(a), std::sin(a)) * r;
        if (i == 0) {
            glint.moveTo(pt);
        } else {
            glint.lineTo(pt);
        }
    }
    glint.closeSubpath();
    q.fillPath(glint, QColor(255, 248, 228));
    return icon;
}

}  // namespace enqx::skin
