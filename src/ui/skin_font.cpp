#include "ui/skin_font.h"

#include <QFontDatabase>
#include <QStringList>

#include "platform/debug_output.h"

namespace enqx::ui {
namespace {

constexpr char kFontFolder[] = "/usr/share/fonts/truetype/noto/";

// The family of the font file, loaded on first use; the fall-back family when it cannot be read.
QString Family(const char* file, const char* fallback) {
    const int id = QFontDatabase::addApplicationFont(QString(kFontFolder) + file);
    const QStringList families =
        id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        OutputDebugText(std::string("font ") + kFontFolder + file + " missing");
        return fallback;
    }
    return families.front();
}

const QString& DisplayFamily() {
    static const QString family = Family("NotoSansDisplay-Bold.ttf", "Sans Serif");
    return family;
}

const QString& TextFamily() {
    static const QString family = Family("NotoSans-Regular.ttf", "Sans Serif");
    return family;
}

}  // namespace

QString DisplayFontFamily() {
    return DisplayFamily();
}

QFont HeavyTextFont(int cellHeight) {
    QFont font(DisplayFamily());
    // A cell height counts the ascent and descent; the face's em is about three quarters of it.
    font.setPixelSize(cellHeight * 3 / 4);
    font.setWeight(QFont::Black);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont PlainTextFont(int pixelSize, bool bold) {
    QFont font(TextFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace enqx::ui
