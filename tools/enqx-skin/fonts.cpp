/*
 * Registers three bundled system font files with Qt's application font database and stores the
 * family name each one provides, for PixelFont to use. LoadFonts stops at the first file that
 * fails.
 */
#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace enqx::skin {

namespace {

const char* const kFontFolder = "/usr/share/fonts/truetype/noto/";

bool LoadFamily(const char* file, QString& family, QString& error) {
    const QString path = QString(kFontFolder) + file;
    const int id = QFontDatabase::addApplicationFont(path);
    // A failed add (negative id) and a file with no families are reported alike.
    const QStringList families =
        id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        error = "cannot load the font " + path + " (Debian package fonts-noto-core)";
        return false;
    }
    family = families.front();
    return true;
}

}  // namespace

bool LoadFonts(Fonts& fonts, QString& error) {
    return LoadFamily("NotoSerifDisplay-Bold.ttf", fonts.title, error) &&
           LoadFamily("NotoSansDisplay-Bold.ttf", fonts.display, error) &&
           LoadFamily("NotoSans-Regular.ttf", fonts.text, error);
}

}  // namespace enqx::skin
