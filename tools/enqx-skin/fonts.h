// The freely licensed Debian fonts the skin is lettered with (fonts-noto-core), loaded from
// their files so that the pictures do not depend on the machine's font configuration.
#pragma once

#include <QFont>
#include <QString>

#include "ui/paint/skin_paint.h"

namespace enqx::skin {

// PixelFont is the window's own (src/ui/paint), so that both letter alike.
using ui::PixelFont;

struct Fonts {
    QString title;    // Noto Serif Display Bold: the game's title
    QString display;  // Noto Sans Display Bold: button words, small headings
    QString text;     // Noto Sans: small print
};

// Loads the font files; on failure names the missing file in `error` and returns false.
bool LoadFonts(Fonts& fonts, QString& error);

}  // namespace enqx::skin
