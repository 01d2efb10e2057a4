// The freely licensed Debian fonts the skin is lettered with (fonts-noto-core), loaded from
// their files so that the pictures do not depend on the machine's font configuration.
#pragma once

#include <QFont>
#include <QString>

namespace enqx::skin {

struct Fonts {
    QString title;    // Noto Serif Display Bold: the game's title
    QString display;  // Noto Sans Display Bold: button words, small headings
    QString text;     // Noto Sans: small print
};

// Loads the font files; on failure names the missing file in `error` and returns false.
bool LoadFonts(Fonts& fonts, QString& error);

// A font of `family` with a pixel size, weight and letter spacing in pixels.
QFont PixelFont(const QString& family, double pixelSize, int weight = QFont::Bold,
                double spacing = 0);

}  // namespace enqx::skin
