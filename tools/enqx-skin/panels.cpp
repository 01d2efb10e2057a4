// The more-options panel frame and the agreement panel background.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "layout.h"
#include "painting.h"
#include "palette.h"
#include "pictures.h"

namespace enqx::skin {

namespace {

using namespace palette;

// Gold corner brackets just inside a frame.
void CornerBrackets(QPainter& p, const QRectF& r, double arm, const QColor& colour) {
    p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const QPointF dirs[] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = corners[i];
        const QPointF d = dirs[i];
        QPainterPath bracket;
        bracket.moveTo(c + QPointF(d.x() * arm, 0));
        bracket.lineTo(c);
        bracket.lineTo(c + QPointF(0, d.y() * arm));
        p.drawPath(bracket);
    }
}

QPainterPath Diamond(QPointF at, double r) {
    QPainterPath d;
    d.moveTo(at.x(), at.y() - r);
    d.lineTo(at.x() + r, at.y());
    d.lineTo(at.x(), at.y() + r);
    d.lineTo(at.x() - r, at.y());
    d.closeSubpath();
    return d;
}

}  // namespace

// The panel is mostly clear: the skin beneath is already dark there, and the labels of the
// panel draw the skin behind them, so a clear inside keeps them seamless. The frame, its inner
// glow and the install-folder field give the panel its shape.
QImage DrawOptionsPanel(const SkinPicture& row) {
    QImage panel = NewPicture(row.width, row.height);
    const QPointF origin = layout::kOptionsPanelAt;
    const QRectF frame(283 - origin.x() + 0.5, 567 - origin.y() + 0.5, 1005, 137);

    QPainterPath outline;
    outline.addRoundedRect(frame, 6, 6);
    {
        // Inner glow along the frame, clipped to the inside.
        QImage glow = NewPicture(row.width, row.height);
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(WithAlpha(kTeal, 120), 6));
        g.drawPath(outline);
        g.end();
        Blur(glow, 8);
        QPainter p(&panel);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(outline);
        p.fillPath(outline, QColor(12, 40, 56, 26));
        p.drawImage(0, 0, glow);
    }
    QPainter p(&panel);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(WithAlpha(kTeal, 150), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    CornerBrackets(p, frame.adjusted(3, 3, -3, -3), 14, WithAlpha(kOrange, 210));

    // A tab in the middle of the top edge ties the panel to the chevron above it.
    const QPointF tab(layout::kOptionsButton.center().x() - origin.x() + 0.5, frame.top());
    p.fillPath(Diamond(tab, 5), kOrange);

    // The install-folder field: an inset well.
    const QRectF field = QRectF(layout::kInstallFolderField).translated(-origin);
    QPainterPath well;
    well.addRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.fillPath(well, QColor(1, 4, 9, 235));
    QLinearGradient inset(0, field.top(), 0, field.top() + 8);
    inset.setColorAt(0, QColor(0, 0, 0, 150));
    inset.setColorAt(1, QColor(0, 0, 0, 0));
    p.save();
    p.setClipPath(well);
    p.fillRect(field, inset);
    p.restore();
    p.setPen(QPen(QColor(90, 190, 205, 140), 1));
    p.drawPath(well);
    p.setPen(QPen(WithAlpha(kOrange, 90), 1));
    p.drawLine(QPointF(field.left() + 4, field.bottom() - 0.5),
               QPointF(field.right() - 4, field.bottom() - 0.5));

    // A fine rule between the folder row and the free-space line.
    const double ruleY = layout::kFreeSpaceLine.top() - origin.y() - 4.5;
    QLinearGradient rule(frame.left() + 180, 0, frame.right() - 180, 0);
    rule.setColorAt(0, WithAlpha(kTeal, 0));
    rule.setColorAt(0.5, WithAlpha(kTeal, 90));
    rule.setColorAt(1, WithAlpha(kTeal, 0));
    p.fillRect(QRectF(frame.left() + 180, ruleY, frame.width() - 360, 1), rule);
    return panel;
}

// The agreement panel: an opaque dark plate (it is also the background of a plain pop-up, and
// the page lays it under its own text), a crest at the top, light only at the edges so that
// white text reads anywhere inside. Rows from 300 down are one colour, so the page's copy and
// the panel's own copy meet without a seam wherever the page is cut.
QImage DrawAgreementPop(const SkinPicture& row) {
    QImage pop = NewPicture(row.width, row.height);
    QPainter p(&pop);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(0, 0, row.width, row.height);
    QPainterPath shape;
    shape.addRoundedRect(plate, 5, 5);
    QLinearGradient fill(0, 0, 0, row.height);
    fill.setColorAt(0, QColor(16, 34, 56));
    fill.setColorAt(300.0 / row.height, QColor(8, 16, 30));
    fill.setColorAt(1, QColor(8, 16, 30));
    p.fillPath(shape, fill);

    // A warm light behind the title and a cool one in the body.
    QRadialGradient warm(QPointF(row.width / 2.0, 30), 250);
    warm.setColorAt(0, QColor(255, 160, 70, 44));
    warm.setColorAt(1, QColor(255, 160, 70, 0));
    p.fillPath(shape, warm);

    // Frame: dark outline, gold rim, teal inner line, gold corner brackets.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 255), 1));
    p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setPen(QPen(WithAlpha(kOrange, 170), 1));
    p.drawRoundedRect(plate.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    p.setPen(QPen(WithAlpha(kTeal, 80), 1));
    p.drawRect(plate.adjusted(7.5, 7.5, -7.5, -7.5));
    CornerBrackets(p, plate.adjusted(7.5, 7.5, -7.5, -7.5), 22, kOrange);

    // Crest on the top edge.
    const QPointF crest(row.width / 2.0, 8);
    QLinearGradient line(crest.x() - 160, 0, crest.x() + 160, 0);
    line.setColorAt(0, WithAlpha(kOrange, 0));
    line.setColorAt(0.5, kOrange);
    line.setColorAt(1, WithAlpha(kOrange, 0));
    p.fillRect(QRectF(crest.x() - 160, crest.y() + 0.5, 320, 1.5), line);
    p.fillPath(Diamond(crest + QPointF(0, 1), 7), QColor(8, 16, 30));
    p.setPen(QPen(kOrange, 1.5));
    p.drawPath(Diamond(crest + QPointF(0, 1), 7));
    p.fillPath(Diamond(crest + QPointF(0, 1), 3), kOrangeLight);
    return pop;
}

}  // namespace enqx::skin
