/*
 * Shows a path in a line edit that keeps its tooltip equal to the full text and, while unfocused,
 * paints the text elided at the start whenever it is too wide. Painting goes through PaintText,
 * which leaves the drawing to QLineEdit when the field has focus or the whole text fits. The
 * keyboard focus mark is then drawn over it. Both focus handlers pass the event to the mark before
 * QLineEdit's own handling.
 */
#include "ui/folder_field.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace enqx::ui {

FolderField::FolderField(QWidget* parent) : QLineEdit(parent) {
    // The tooltip follows every text change, including text set from code, so the whole path stays
    // readable when the field shows it elided.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QString FolderField::ShownText() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .marginsRemoved(textMargins());
    // Elided to the width of the contents rectangle less the text margins, the same rectangle
    // PaintText draws into.
    return fontMetrics().elidedText(text(), Qt::ElideLeft, area.width());
}

void FolderField::paintEvent(QPaintEvent* event) {
    PaintText(event);
    if (FocusMarkShown()) {
        QPainter painter(this);
        // Drawn after the text so the outline lies over it, along the whole widget rectangle.
        DrawFocusMark(painter, rect());
    }
}

void FolderField::focusInEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QLineEdit::focusInEvent(event);
}

void FolderField::focusOutEvent(QFocusEvent* event) {
    focusMark_.Take(*this, *event);
    QLineEdit::focusOutEvent(event);
}

void FolderField::PaintText(QPaintEvent* event) {
    const QString shown = ShownText();
    // Being edited, or short enough: the line edit draws itself, cursor and selection included.
    if (hasFocus() || shown == text())
        return QLineEdit::paintEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect area = style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                           .marginsRemoved(textMargins());
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace enqx::ui
