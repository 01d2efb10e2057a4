#include "ui/focus_mark.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace enqx::ui {
namespace {

// The skin's light gold (the agreement link's top colour) and the halo under it.
const QColor kMarkGold{255, 226, 168};
const QColor kMarkHalo{0, 0, 0, 150};
constexpr qreal kMarkRadius = 6;

}  // namespace

bool FocusFromKeyboard(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

void KeyboardFocusMark::Take(QWidget& control, const QFocusEvent& event) {
    // The window losing and regaining the keyboard (another window, a panel or a question over
    // it) leaves the mark as it was: it shows again where the player left it.
    if (event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason)
        return control.update();
    const bool shown = event.gotFocus() && FocusFromKeyboard(event.reason());
    if (shown == shown_)
        return;
    shown_ = shown;
    control.update();
}

void DrawFocusMark(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF line = area.adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(kMarkHalo, 3));
    painter.drawRoundedRect(line, kMarkRadius, kMarkRadius);
    painter.setPen(QPen(kMarkGold, 1.5));
    painter.drawRoundedRect(line, kMarkRadius, kMarkRadius);
    painter.restore();
}

}  // namespace enqx::ui
