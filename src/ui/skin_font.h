// The window's text faces: Noto Sans Display Bold for the orange status texts and labels, Noto
// Sans for the folder field, both from Debian's fonts-noto-core (SIL Open Font Licence), loaded
// from their files at run time. When a file is missing the desktop's sans-serif face stands in.
#pragma once

#include <QColor>
#include <QFont>

namespace enqx::ui {

// The texts' colour: red 255, green 181, blue 81.
inline const QColor kTextOrange{255, 181, 81};

// The family of Noto Sans Display Bold, the face of the buttons' words.
QString DisplayFontFamily();
// The heavy face of the window's texts with a cell height of `cellHeight` pixels.
QFont HeavyTextFont(int cellHeight);
// The plain face of the folder field and the message texts, `pixelSize` pixels.
QFont PlainTextFont(int pixelSize, bool bold = false);

}  // namespace enqx::ui
