// The big buttons (Install, Continue, Play, Pause) and the dialogs' buttons: a cut-corner plate
// with a small diamond at each end of its face. Hover lights the plate and gives it a glow;
// pressed darkens it, sinks it by a pixel and takes the gloss away (a disabled button shows the
// pressed picture). The plates carry no words: the window letters them at run time in the
// language it speaks (src/ui/paint/button_words.h), between the diamonds.
#include <QLinearGradient>
#include <QPainter>

#include "painting.h"
#include "palette.h"
#include "pictures.h"
#include "ui/paint/button_words.h"

namespace enqx::skin {

namespace {

using namespace palette;

struct Plate {
    QColor stops[4];  // top to bottom
    QColor rim;       // light inner edge
    QColor glow;      // hover glow
};

Plate OrangePlate(Look look) {
    switch (look) {
        case Look::Hover:
            return {{QColor(255, 236, 190), QColor(255, 203, 120), QColor(255, 160, 64),
                     QColor(222, 110, 30)},
                    QColor(255, 246, 220, 230),
                    QColor(255, 170, 70, 230)};
        case Look::Pressed:
            return {{QColor(200, 128, 52), QColor(214, 132, 48), QColor(184, 100, 30),
                     QColor(140, 68, 18)},
                    QColor(255, 200, 130, 90),
                    QColor(0, 0, 0, 0)};
        default:
            return {{QColor(255, 220, 150), QColor(255, 181, 81), QColor(240, 136, 44),
                     QColor(196, 92, 22)},
                    QColor(255, 234, 190, 190),
                    QColor(0, 0, 0, 0)};
    }
}

Plate TealPlate(Look look) {
    switch (look) {
        case Look::Hover:
            return {{QColor(70, 170, 184), QColor(40, 132, 150), QColor(24, 92, 110),
                     QColor(16, 62, 80)},
                    QColor(170, 245, 248, 200),
                    QColor(60, 210, 225, 220)};
        case Look::Pressed:
            return {{QColor(20, 70, 84), QColor(18, 60, 74), QColor(12, 44, 58), QColor(8, 30, 42)},
                    QColor(110, 200, 210, 70),
                    QColor(0, 0, 0, 0)};
        default:
            return {{QColor(48, 136, 152), QColor(30, 104, 122), QColor(18, 70, 88),
                     QColor(12, 46, 62)},
                    QColor(140, 230, 236, 160),
                    QColor(0, 0, 0, 0)};
    }
}

ui::WordStyle WordStyleOf(Art art) {
    switch (art) {
        case Art::BigButtonQuiet:
            return ui::WordStyle::QuietButton;
        case Art::DialogButton:
            return ui::WordStyle::DialogButton;
        default:
            return ui::WordStyle::BigButton;
    }
}

ui::WordLook WordLookOf(Look look) {
    switch (look) {
        case Look::Hover:
            return ui::WordLook::Hover;
        case Look::Pressed:
            return ui::WordLook::Pressed;
        default:
            return ui::WordLook::Normal;
    }
}

}  // namespace

QImage DrawBigButton(const SkinPicture& row) {
    const bool dialog = row.art == Art::DialogButton;
    const Plate plate =
        row.art == Art::BigButtonQuiet ? TealPlate(row.look) : OrangePlate(row.look);
    const bool pressed = row.look == Look::Pressed;
    const double margin = 8;
    const double sink = pressed ? 1 : 0;
    QRectF body(margin, margin + (dialog ? 2 : 0), row.width - 2 * margin,
                row.height - 2 * margin - (dialog ? 4 : 0));
    body.translate(0, sink);
    const double cut = dialog ? 10 : 13;
    const QPainterPath shape = ChamferedRect(body, cut);

    QImage picture = NewPicture(row.width, row.height);
    // Drop shadow under the plate, and the glow of the hover state.
    if (!pressed)
        DrawGlow(picture, shape, QColor(0, 0, 0, 170), 4, {0, 3});
    if (plate.glow.alpha() > 0)
        DrawGlow(picture, shape, plate.glow, 7);

    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    fill.setColorAt(0, plate.stops[0]);
    fill.setColorAt(0.38, plate.stops[1]);
    fill.setColorAt(0.8, plate.stops[2]);
    fill.setColorAt(1, plate.stops[3]);
    p.fillPath(shape, fill);

    p.save();
    p.setClipPath(shape);
    if (pressed) {
        // Inner shadow along the top edge: the plate is pushed in.
        QLinearGradient inner(0, body.top(), 0, body.top() + 12);
        inner.setColorAt(0, QColor(0, 0, 0, 110));
        inner.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(body, inner);
    } else {
        // Gloss on the upper half.
        QLinearGradient gloss(0, body.top(), 0, body.center().y());
        gloss.setColorAt(0, QColor(255, 255, 255, 90));
        gloss.setColorAt(1, QColor(255, 255, 255, 8));
        p.fillRect(QRectF(body.left(), body.top(), body.width(), body.height() * 0.48), gloss);
    }
    if (row.look == Look::Hover) {
        // A slanted sheen across the plate.
        QPainterPath sheen;
        const double x = body.left() + body.width() * 0.58;
        sheen.moveTo(x, body.top());
        sheen.lineTo(x + 34, body.top());
        sheen.lineTo(x + 4, body.bottom());
        sheen.lineTo(x - 30, body.bottom());
        sheen.closeSubpath();
        QLinearGradient sheenFill(x - 30, 0, x + 34, 0);
        sheenFill.setColorAt(0, QColor(255, 255, 255, 0));
        sheenFill.setColorAt(0.5, QColor(255, 255, 255, 60));
        sheenFill.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillPath(sheen, sheenFill);
    }
    p.restore();

    // Edges: dark outline, light rim inside it, and a darker foot line.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(20, 8, 2, 230), 1.2));
    p.drawPath(shape);
    p.setPen(QPen(plate.rim, 1));
    p.drawPath(ChamferedRect(body.adjusted(2, 2, -2, -2), cut - 1));

    // Small diamonds at both ends of the face.
    const double diamond = ui::PlateDiamondOffset(WordStyleOf(row.art));
    for (double x : {body.left() + diamond, body.right() - diamond}) {
        QPainterPath d;
        const double y = body.center().y();
        d.moveTo(x, y - 4);
        d.lineTo(x + 4, y);
        d.lineTo(x, y + 4);
        d.lineTo(x - 4, y);
        d.closeSubpath();
        p.fillPath(d, WithAlpha(ui::WordInk(WordStyleOf(row.art), WordLookOf(row.look)), 120));
    }
    return picture;
}

}  // namespace enqx::skin
