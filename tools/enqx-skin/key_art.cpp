// The window skin: a night landscape with a castle under the moon in the upper part, the game's
// title, and below it a dark, quiet control area with the progress tracks, all on a rounded
// body with a soft shadow that blends with the desktop.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

#include "layout.h"
#include "painting.h"
#include "palette.h"
#include "pictures.h"

namespace enqx::skin {

namespace {

using namespace palette;

constexpr int kWidth = 1357;
constexpr int kHeight = 719;
constexpr QPointF kMoon{1122, 112};
constexpr double kMoonRadius = 40;

struct Peak {
    double x;
    double height;
    double width;
};

// A mountain ridge across the window: midpoint displacement for the rough outline plus smooth
// peaks for the big shapes, returned as a closed shape down to the window's bottom.
QPainterPath Ridge(std::uint32_t seed, double baseY, double roughness,
                   const std::vector<Peak>& peaks) {
    constexpr int kPoints = 257;
    std::vector<double> h(kPoints, 0.0);
    Rng rng(seed);
    double amplitude = roughness;
    for (int step = kPoints - 1; step > 1; step /= 2) {
        for (int i = step / 2; i < kPoints; i += step) {
            h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + rng.Range(-amplitude, amplitude);
        }
        amplitude *= 0.6;
    }
    QPainterPath path;
    path.moveTo(-10, kHeight);
    for (int i = 0; i < kPoints; ++i) {
        const double x = -10 + (kWidth + 20) * double(i) / (kPoints - 1);
        double y = baseY + h[i];
        for (const Peak& peak : peaks) {
            // Pointed peaks: steep near the summit, long flanks.
            const double d = std::abs(x - peak.x) / peak.width;
            y -= peak.height * std::exp(-1.6 * d) * (1 - 0.25 * std::exp(-12 * d));
        }
        path.lineTo(x, y);
    }
    path.lineTo(kWidth + 10, kHeight);
    path.closeSubpath();
    return path;
}

void DrawSky(QPainter& p) {
    QLinearGradient sky(0, 8, 0, 360);
    sky.setColorAt(0.0, QColor(4, 8, 20));
    sky.setColorAt(0.45, QColor(10, 26, 52));
    sky.setColorAt(0.78, QColor(20, 62, 84));
    sky.setColorAt(1.0, QColor(42, 96, 104));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), sky);

    // Soft nebulae and the warm afterglow behind the castle give the sky depth.
    struct Cloud {
        QPointF at;
        double radius;
        QColor colour;
    };
    const Cloud clouds[] = {
        {{330, 90}, 420, QColor(70, 60, 160, 46)},
        {{860, 130}, 460, QColor(40, 170, 190, 40)},
        {{1090, 300}, 330, QColor(255, 150, 70, 70)},
        {{600, 300}, 380, QColor(60, 150, 160, 34)},
    };
    for (const Cloud& c : clouds) {
        QRadialGradient g(c.at, c.radius);
        g.setColorAt(0, c.colour);
        g.setColorAt(1, WithAlpha(c.colour, 0));
        p.fillRect(QRectF(0, 0, kWidth, 380), g);
    }
}

void DrawStars(QImage& art) {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    Rng rng(0x5eed5u);
    for (int i = 0; i < 520; ++i) {
        const double x = rng.Range(10, kWidth - 10);
        // More stars high up, fading towards the horizon.
        const double t = rng.Range(0, 1);
        const double y = 10 + 300 * t * t;
        const double size = rng.Range(0.5, 1.0) + (rng.Range(0, 1) < 0.08 ? 0.8 : 0.0);
        const int alpha = int((1.0 - t * 0.75) * rng.Range(90, 255));
        const QColor colour =
            rng.Range(0, 1) < 0.2 ? QColor(255, 226, 190, alpha) : QColor(210, 235, 255, alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(x, y), size, size);
    }
    // A few bright stars with a glow and a four-pointed glint.
    const QPointF bright[] = {{640, 62},  {205, 250}, {1250, 210}, {905, 52},
                              {760, 185}, {470, 36},  {1295, 96},  {80, 150}};
    for (const QPointF& at : bright) {
        QRadialGradient glow(at, 9);
        glow.setColorAt(0, QColor(220, 240, 255, 150));
        glow.setColorAt(1, QColor(220, 240, 255, 0));
        p.setBrush(glow);
        p.drawEllipse(at, 9, 9);
        for (int axis = 0; axis < 2; ++axis) {
            QLinearGradient ray = axis == 0 ? QLinearGradient(at.x() - 8, 0, at.x() + 8, 0)
                                            : QLinearGradient(0, at.y() - 8, 0, at.y() + 8);
            ray.setColorAt(0, QColor(255, 255, 255, 0));
            ray.setColorAt(0.5, QColor(255, 255, 255, 200));
            ray.setColorAt(1, QColor(255, 255, 255, 0));
            p.setBrush(ray);
            if (axis == 0) {
                p.drawRect(QRectF(at.x() - 8, at.y() - 0.5, 16, 1));
            } else {
                p.drawRect(QRectF(at.x() - 0.5, at.y() - 8, 1, 16));
            }
        }
        p.setBrush(Qt::white);
        p.drawEllipse(at, 1.3, 1.3);
    }
}

void DrawMoon(QImage& art) {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QRadialGradient halo(kMoon, 230);
    halo.setColorAt(0, QColor(200, 236, 255, 110));
    halo.setColorAt(0.25, QColor(150, 210, 235, 45));
    halo.setColorAt(1, QColor(150, 210, 235, 0));
    p.setBrush(halo);
    p.drawEllipse(kMoon, 230, 230);

    QRadialGradient disc(kMoon + QPointF(-12, -14), kMoonRadius * 1.4);
    disc.setColorAt(0, QColor(255, 251, 236));
    disc.setColorAt(0.7, QColor(228, 236, 240));
    disc.setColorAt(1, QColor(176, 200, 214));
    p.setBrush(disc);
    p.drawEllipse(kMoon, kMoonRadius, kMoonRadius);

    // Faint maria.
    p.setBrush(QColor(150, 172, 190, 60));
    p.drawEllipse(kMoon + QPointF(-14, -6), 12, 9);
    p.drawEllipse(kMoon + QPointF(10, 12), 9, 7);
    p.drawEllipse(kMoon + QPointF(14, -16), 6, 5);

    p.end();

    // Light rays falling from the moon across the valley, softened.
    QImage rays = NewPicture(kWidth, kHeight);
    QPainter r(&rays);
    r.setRenderHint(QPainter::Antialiasing);
    const double angles[] = {112, 124, 133, 146, 158};
    const double widths[] = {5, 8, 4, 9, 5};
    for (int i = 0; i < 5; ++i) {
        const double a = angles[i] * M_PI / 180;
        const double w = widths[i] * M_PI / 180;
        const double length = 560;
        QPainterPath ray;
        ray.moveTo(kMoon);
        ray.lineTo(kMoon + QPointF(std::cos(a - w / 2), std::sin(a - w / 2)) * length);
        ray.lineTo(kMoon + QPointF(std::cos(a + w / 2), std::sin(a + w / 2)) * length);
        ray.closeSubpath();
        QRadialGradient fade(kMoon, length);
        fade.setColorAt(0, QColor(170, 225, 240, 60));
        fade.setColorAt(1, QColor(170, 225, 240, 0));
        r.fillPath(ray, fade);
    }
    r.end();
    Blur(rays, 6);
    QPainter s(&art);
    s.setCompositionMode(QPainter::CompositionMode_Screen);
    s.drawImage(0, 0, rays);
}

// Curtains of an aurora across the middle of the sky: columns of light that fade upwards from
// a wavering lower edge, their brightness drifting along the band.
void DrawAurora(QImage& art) {
    QImage layer = NewPicture(kWidth, kHeight);
    QPainter p(&layer);
    struct Band {
        double left, right, baseY, wave, height, phase;
        QColor colour;
    };
    const Band bands[] = {
        {360, 1060, 150, 26, 90, 0.0, QColor(70, 230, 190)},
        {520, 1010, 120, 18, 70, 2.1, QColor(90, 200, 240)},
    };
    Rng rng(0xa0a0u);
    for (const Band& band : bands) {
        double drift = 0.5;
        for (double x = band.left; x < band.right; x += 2) {
            const double t = (x - band.left) / (band.right - band.left);
            const double envelope = std::sin(M_PI * t);
            drift = std::clamp(drift + rng.Range(-0.08, 0.08), 0.15, 1.0);
            const double bottom = band.baseY + band.wave * std::sin(x / 95.0 + band.phase) +
                                  8 * std::sin(x / 23.0 + band.phase);
            const double top = bottom - band.height * (0.6 + 0.4 * drift);
            QLinearGradient curtain(0, top, 0, bottom);
            const int alpha = int(110 * envelope * drift);
            curtain.setColorAt(0, WithAlpha(band.colour, 0));
            curtain.setColorAt(0.8, WithAlpha(band.colour, alpha / 2));
            curtain.setColorAt(1, WithAlpha(band.colour, alpha));
            p.fillRect(QRectF(x, top, 2, bottom - top), curtain);
        }
    }
    p.end();
    Blur(layer, 5);
    QPainter s(&art);
    s.setCompositionMode(QPainter::CompositionMode_Screen);
    s.drawImage(0, 0, layer);
}

// A castle of towers and walls on its crag, silhouetted against the moon, with lit windows.
QPainterPath CastleShape() {
    QPainterPath castle;
    auto tower = [&](double left, double right, double top, double roofTop) {
        castle.addRect(QRectF(left, top, right - left, 260 - top));
        QPainterPath roof;
        roof.moveTo(left - 5, top);
        roof.lineTo((left + right) / 2, roofTop);
        roof.lineTo(right + 5, top);
        roof.closeSubpath();
        castle.addPath(roof);
    };
    auto wall = [&](double left, double right, double top) {
        castle.addRect(QRectF(left, top, right - left, 260 - top));
        for (double x = left + 1; x + 4 <= right; x += 8) {
            castle.addRect(QRectF(x, top - 5, 4, 5));
        }
    };
    wall(968, 992, 214);
    tower(990, 1014, 178, 138);
    wall(1014, 1042, 200);
    tower(1040, 1084, 150, 84);
    castle.addRect(QRectF(1061, 62, 2, 24));  // spire
    wall(1084, 1110, 194);
    tower(1108, 1132, 166, 124);
    wall(1132, 1152, 210);
    tower(1150, 1166, 198, 174);
    return castle.simplified();
}

QPainterPath CragShape() {
    QPainterPath crag;
    crag.moveTo(890, 360);
    crag.cubicTo(915, 320, 935, 290, 950, 262);
    crag.cubicTo(958, 248, 966, 240, 980, 236);
    crag.lineTo(1160, 236);
    crag.cubicTo(1178, 240, 1188, 252, 1196, 270);
    crag.cubicTo(1212, 300, 1236, 330, 1270, 360);
    crag.closeSubpath();
    return crag;
}

void DrawLandscape(QImage& art) {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);

    // The most distant range, almost lost in haze.
    const QPainterPath distant =
        Ridge(5, 250, 30, {{420, 70, 140}, {820, 100, 90}, {1000, 60, 120}});
    p.fillPath(distant, QColor(44, 96, 112, 150));

    // Far range: snow-lit peaks fading into teal, rim-lit by the moon.
    const QPainterPath far =
        Ridge(11, 272, 34,
              {{110, 120, 70}, {250, 70, 60}, {540, 50, 110}, {760, 95, 60}, {1300, 110, 70}});
    QLinearGradient farFill(0, 150, 0, 330);
    farFill.setColorAt(0, QColor(120, 170, 182));
    farFill.setColorAt(0.25, QColor(50, 104, 122));
    farFill.setColorAt(1, QColor(18, 44, 62));
    p.fillPath(far, farFill);
    p.strokePath(far, QPen(QColor(150, 225, 235, 70), 1.2));

    // Mist lying in the valley.
    QLinearGradient mist(0, 250, 0, 330);
    mist.setColorAt(0, QColor(140, 200, 210, 0));
    mist.setColorAt(0.6, QColor(140, 200, 210, 46));
    mist.setColorAt(1, QColor(140, 200, 210, 0));
    p.fillRect(QRectF(0, 250, kWidth, 80), mist);

    // Middle range.
    const QPainterPath middle = Ridge(23, 300, 26, {{90, 50, 110}, {700, 34, 150}, {860, 30, 70}});
    QLinearGradient middleFill(0, 230, 0, 340);
    middleFill.setColorAt(0, QColor(16, 40, 58));
    middleFill.setColorAt(1, QColor(8, 20, 34));
    p.fillPath(middle, middleFill);
    p.strokePath(middle, QPen(QColor(120, 200, 215, 55), 1));

    // The castle on its crag.
    const QPainterPath crag = CragShape();
    const QPainterPath castle = CastleShape();
    QLinearGradient stone(0, 60, 0, 360);
    stone.setColorAt(0, QColor(14, 26, 42));
    stone.setColorAt(1, QColor(6, 12, 22));
    p.fillPath(crag.united(castle), stone);
    QPainterPath aboveCrag;
    aboveCrag.addRect(QRectF(0, 0, kWidth, kHeight));
    p.save();
    p.setClipPath(aboveCrag.subtracted(crag));
    p.strokePath(castle, QPen(QColor(170, 220, 240, 90), 1));
    p.restore();
    p.strokePath(crag, QPen(QColor(120, 190, 210, 50), 1));
    // Rock faces: a few lighter facets on the side that faces the moon.
    p.save();
    p.setClipPath(crag);
    Rng rocks(0xc4a9u);
    for (int i = 0; i < 16; ++i) {
        const QPointF top(rocks.Range(960, 1240), rocks.Range(236, 300));
        QPainterPath facet;
        facet.moveTo(top);
        facet.lineTo(top + QPointF(rocks.Range(10, 40), rocks.Range(30, 80)));
        facet.lineTo(top + QPointF(rocks.Range(-30, 0), rocks.Range(40, 90)));
        facet.closeSubpath();
        p.fillPath(facet, QColor(90, 150, 170, int(rocks.Range(4, 12))));
    }
    p.restore();
    p.end();

    const QPointF windows[] = {{1056, 168}, {1066, 168}, {1061, 190}, {1001, 196}, {1119, 184},
                               {1119, 204}, {1027, 214}, {1096, 210}, {1157, 214}, {978, 228}};
    for (const QPointF& w : windows) {
        QPainterPath light;
        light.addRoundedRect(QRectF(w.x() - 1.5, w.y() - 3, 3, 6), 1.5, 1.5);
        DrawGlow(art, light, QColor(255, 170, 70, 230), 6);
        QPainter lit(&art);
        lit.setRenderHint(QPainter::Antialiasing);
        lit.fillPath(light, kOrangeLight);
    }

    QPainter q(&art);
    q.setRenderHint(QPainter::Antialiasing);
    // Near hills with a line of pines.
    const QPainterPath near = Ridge(37, 338, 16, {{300, 22, 160}, {1330, 24, 120}});
    QLinearGradient nearFill(0, 300, 0, 380);
    nearFill.setColorAt(0, QColor(8, 18, 30));
    nearFill.setColorAt(1, QColor(4, 9, 18));
    q.fillPath(near, nearFill);
    Rng rng(0x717e5u);
    QPainterPath pines;
    for (double x = 0; x < kWidth; x += rng.Range(6, 15)) {
        if (x > 560 && x < 900)
            continue;  // a clearing below the title and the valley
        // The ridge's height at x: find it by probing the path.
        double y = 300;
        while (y < 400 && !near.contains(QPointF(x, y)))
            y += 1;
        const double height = rng.Range(8, 20);
        const double width = height * 0.42;
        QPainterPath pine;
        pine.moveTo(x, y - height);
        pine.lineTo(x + width / 2, y + 2);
        pine.lineTo(x - width / 2, y + 2);
        pine.closeSubpath();
        pines.addPath(pine);
    }
    q.fillPath(pines, QColor(4, 9, 18));
}

void DrawTitle(QImage& art, const Fonts& fonts) {
    const QPointF centre{350, 182};
    const QFont titleFont = PixelFont(fonts.title, 88, QFont::Bold, 4);
    const QPainterPath title = CentredText("VANTORA", titleFont, centre);
    const QFont subFont = PixelFont(fonts.display, 25, QFont::Bold, 17);
    const QPainterPath sub = CentredText("ONLINE", subFont, centre + QPointF(8, 66));

    // A dark bed under the letters, then a warm glow, then gold letters with a dark edge.
    DrawGlow(art, title.united(sub), QColor(0, 4, 12, 190), 18, {0, 6});
    DrawGlow(art, title, QColor(255, 150, 50, 110), 14);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(title,
                 QPen(QColor(30, 12, 2, 230), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF box = title.boundingRect();
    QLinearGradient gold(0, box.top(), 0, box.bottom());
    gold.setColorAt(0, QColor(255, 246, 214));
    gold.setColorAt(0.42, kOrangeLight);
    gold.setColorAt(0.5, kOrange);
    gold.setColorAt(0.78, QColor(226, 124, 38));
    gold.setColorAt(1, QColor(150, 70, 16));
    p.fillPath(title, gold);
    // A thin light edge along the tops of the letters.
    p.save();
    p.setClipPath(title);
    p.strokePath(title.translated(0, 1.5), QPen(QColor(255, 250, 230, 120), 1.2));
    p.restore();

    p.fillPath(sub, kFrost);
    const QRectF subBox = sub.boundingRect();
    const double lineY = subBox.center().y();
    for (int side = -1; side <= 1; side += 2) {
        const double inner = side < 0 ? subBox.left() - 16 : subBox.right() + 16;
        const double outer = inner + side * 110;
        QLinearGradient line(inner, 0, outer, 0);
        line.setColorAt(0, kOrange);
        line.setColorAt(1, WithAlpha(kOrange, 0));
        p.fillRect(QRectF(std::min(inner, outer), lineY - 0.75, 110, 1.5), line);
        // A small diamond at the inner end of each line.
        QPainterPath diamond;
        diamond.moveTo(inner, lineY - 4);
        diamond.lineTo(inner + 4, lineY);
        diamond.lineTo(inner, lineY + 4);
        diamond.lineTo(inner - 4, lineY);
        diamond.closeSubpath();
        p.fillPath(diamond, kOrange);
    }
    p.end();

    // The emblem above the title: a four-pointed star in a ring.
    const QPointF star{centre.x() + 6, 104};
    QPainterPath emblem;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4 - M_PI / 2;
        const double r = i % 2 == 0 ? 17 : 4.5;
        const QPointF pt = star + QPointF(std::cos(a), std::sin(a)) * r;
        if (i == 0) {
            emblem.moveTo(pt);
        } else {
            emblem.lineTo(pt);
        }
    }
    emblem.closeSubpath();
    DrawGlow(art, emblem, QColor(255, 180, 80, 200), 10);
    QPainter e(&art);
    e.setRenderHint(QPainter::Antialiasing);
    QLinearGradient starFill(0, star.y() - 20, 0, star.y() + 20);
    starFill.setColorAt(0, QColor(255, 250, 230));
    starFill.setColorAt(1, kOrange);
    e.fillPath(emblem, starFill);
    e.setPen(QPen(WithAlpha(kOrange, 170), 1.2));
    e.setBrush(Qt::NoBrush);
    e.drawEllipse(star, 11, 11);
}

// Darkens everything below the landscape so that the controls and the orange texts stay
// readable, and draws the fixed furniture of the control area.
void DrawControlArea(QImage& art, const Fonts& fonts) {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient dark(0, 292, 0, kHeight);
    dark.setColorAt(0, WithAlpha(kNight, 0));
    dark.setColorAt((350.0 - 292) / (kHeight - 292), WithAlpha(kNight, 222));
    dark.setColorAt((410.0 - 292) / (kHeight - 292), WithAlpha(kNight, 246));
    dark.setColorAt(1, WithAlpha(kNight, 252));
    p.fillRect(QRectF(0, 292, kWidth, kHeight - 292), dark);

    // Quiet depth: a cool glow behind the controls and a warm pool of light under the button.
    QRadialGradient cool(QPointF(kWidth / 2.0, 560), 620);
    cool.setColorAt(0, QColor(30, 90, 110, 46));
    cool.setColorAt(1, QColor(30, 90, 110, 0));
    p.fillRect(QRectF(0, 360, kWidth, kHeight - 360), cool);

    const QRectF button = layout::kBigButton;
    QRadialGradient pool(QPointF(button.center().x(), button.bottom() - 4), 220);
    pool.setColorAt(0, QColor(255, 160, 70, 70));
    pool.setColorAt(1, QColor(255, 160, 70, 0));
    p.save();
    p.translate(button.center().x(), button.bottom() - 4);
    p.scale(1, 0.22);
    p.translate(-button.center().x(), -(button.bottom() - 4));
    p.fillRect(QRectF(button.center().x() - 230, button.bottom() - 240, 460, 480), pool);
    p.restore();

    // Lines leading to the button from both sides.
    const double lineY = button.center().y();
    for (int side = -1; side <= 1; side += 2) {
        const double inner = side < 0 ? button.left() - 10 : button.right() + 10;
        const double length = 230;
        QLinearGradient line(inner, 0, inner + side * length, 0);
        line.setColorAt(0, WithAlpha(kOrange, 170));
        line.setColorAt(1, WithAlpha(kOrange, 0));
        p.fillRect(QRectF(side < 0 ? inner - length : inner, lineY - 0.5, length, 1), line);
        QPainterPath diamond;
        diamond.moveTo(inner, lineY - 3.5);
        diamond.lineTo(inner + 3.5, lineY);
        diamond.lineTo(inner, lineY + 3.5);
        diamond.lineTo(inner - 3.5, lineY);
        diamond.closeSubpath();
        p.fillPath(diamond, kOrange);
    }

    // The progress tracks: two dark grooves in one frame; the bars' fills land inside them.
    const QRectF download = layout::kDownloadBar;
    const QRectF extract(layout::kExtractBar.x(), layout::kExtractBar.y(),
                         layout::kExtractBar.width(), layout::kExtractFillHeight);
    const QRectF frame = download.united(extract).adjusted(-4, -4, 4, 2);
    p.setPen(QPen(QColor(90, 190, 205, 70), 1));
    p.setBrush(QColor(2, 5, 10, 200));
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(Qt::NoPen);
    for (const QRectF& groove : {download, extract}) {
        p.fillRect(groove, QColor(1, 3, 7));
        QLinearGradient shade(0, groove.top(), 0, groove.bottom());
        shade.setColorAt(0, QColor(0, 0, 0, 160));
        shade.setColorAt(0.5, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(80, 160, 180, 30));
        p.fillRect(groove, shade);
    }
    // Tick marks every tenth of the track under the download groove's frame.
    for (int i = 1; i < 10; ++i) {
        const double x = download.left() + download.width() * i / 10.0;
        p.fillRect(QRectF(x - 0.5, frame.top() - 3, 1, 2), QColor(90, 190, 205, 90));
    }
    // End caps: small diamonds outside the frame.
    for (double x : {frame.left() - 8, frame.right() + 8}) {
        const double y = frame.center().y();
        QPainterPath cap;
        cap.moveTo(x, y - 4);
        cap.lineTo(x + 4, y);
        cap.lineTo(x, y + 4);
        cap.lineTo(x - 4, y);
        cap.closeSubpath();
        p.fillPath(cap, WithAlpha(kTeal, 200));
    }

    // Small print at the foot of the window (covered while the options panel is open): the
    // maker's name, with no words that would need a language.
    p.setPen(WithAlpha(kMuted, 150));
    p.setFont(PixelFont(fonts.text, 12, QFont::Normal, 0.5));
    p.drawText(QRectF(30, kHeight - 36, 240, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("\u00a9 Kestrune"));
}

// The band the window is dragged by: darker, so that the title-bar buttons stand out.
void DrawTopBand(QImage& art, const Fonts& fonts) {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 8, 0, layout::kDragBandHeight + 10);
    band.setColorAt(0, WithAlpha(kNight, 170));
    band.setColorAt(1, WithAlpha(kNight, 0));
    p.fillRect(QRectF(0, 0, kWidth, layout::kDragBandHeight + 10), band);
    p.setPen(WithAlpha(kFrost, 150));
    p.setFont(PixelFont(fonts.display, 12, QFont::Bold, 3));
    // The game's name only: a word such as "installer" would need a language.
    p.drawText(QRectF(30, 16, 400, 20), Qt::AlignLeft | Qt::AlignVCenter, "VANTORA ONLINE");
}

void Vignette(QImage& art) {
    QPainter p(&art);
    QRadialGradient v(QPointF(kWidth / 2.0, kHeight * 0.42), kWidth * 0.72);
    v.setColorAt(0.55, QColor(0, 0, 0, 0));
    v.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), v);
}

}  // namespace

QImage DrawSkin(const Fonts& fonts) {
    QImage art = NewPicture(kWidth, kHeight);
    {
        QPainter p(&art);
        DrawSky(p);
    }
    DrawStars(art);
    DrawAurora(art);
    DrawMoon(art);
    DrawLandscape(art);
    Vignette(art);
    DrawControlArea(art, fonts);
    DrawTitle(art, fonts);
    DrawTopBand(art, fonts);

    QPainterPath body;
    body.addRoundedRect(layout::kCard, layout::kCardRadius, layout::kCardRadius);

    // Cut the art to the body with smooth corners: keep it only where an antialiased fill of
    // the body is.
    QImage mask = NewPicture(kWidth, kHeight);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.fillPath(body, Qt::black);
    }
    {
        QPainter a(&art);
        a.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        a.drawImage(0, 0, mask);
    }

    QImage skin = NewPicture(kWidth, kHeight);
    // The soft shadow the body casts on the desktop.
    DrawGlow(skin, body, QColor(0, 0, 0, 200), 7, {0, 2});
    QPainter p(&skin);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, art);
    // Edges: a dark outline and a thin light rim inside it, warm at the top, cool at the foot.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 220), 1));
    p.drawRoundedRect(layout::kCard.adjusted(0.5, 0.5, -0.5, -0.5), layout::kCardRadius,
                      layout::kCardRadius);
    QLinearGradient rim(0, layout::kCard.top(), 0, layout::kCard.bottom());
    rim.setColorAt(0, WithAlpha(kOrangeLight, 110));
    rim.setColorAt(0.5, QColor(90, 190, 205, 50));
    rim.setColorAt(1, QColor(90, 190, 205, 80));
    p.setPen(QPen(QBrush(rim), 1));
    p.drawRoundedRect(layout::kCard.adjusted(1.5, 1.5, -1.5, -1.5), layout::kCardRadius - 1,
                      layout::kCardRadius - 1);
    return skin;
}

}  // namespace enqx::skin
