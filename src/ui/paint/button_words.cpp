#include "ui/paint/button_words.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>
#include <cmath>

#include "ui/paint/skin_paint.h"

namespace enqx::ui {
namespace {

// The skin's colours used by the lettering.
const QColor kInk{32, 14, 2};        // lettering on orange
const QColor kFrost{226, 238, 246};  // light lettering
const QColor kOrange{255, 181, 81};  // the texts' colour
const QColor kOrangeLight{255, 226, 168};

// The plates' lettering sizes and the link's.
constexpr double kBigSize = 27;
constexpr double kDialogSize = 24;
constexpr double kLinkSize = 16;
// The plates' faces lie 8 pixels in from the picture's edges; their words keep 4 pixels clear of
// the diamonds (4 pixels from their centres to their tips).
constexpr double kPlateMargin = 8;
constexpr double kDiamondHalf = 4;
constexpr double kDiamondGap = 4;
// The link's words start 4 pixels in.
constexpr double kLinkInset = 4;

bool IsPlate(WordStyle style) {
    return style == WordStyle::BigButton || style == WordStyle::QuietButton ||
           style == WordStyle::DialogButton;
}

// What a plate shows: its words in capitals.
QString Shown(const QString& word, WordStyle style) {
    return IsPlate(style) ? word.toUpper() : word;
}

// Short words are spaced wider; a word too wide for its button is first spaced tight.
double Spacing(const QString& shown, WordStyle style, bool tight) {
    if (style == WordStyle::Link)
        return 0.3;
    if (tight)
        return 0.5;
    return shown.size() > 5 ? 2 : 4;
}

double StyleSize(WordStyle style) {
    switch (style) {
        case WordStyle::DialogButton:
            return kDialogSize;
        case WordStyle::Link:
            return kLinkSize;
        default:
            return kBigSize;
    }
}

double TextWidth(const QString& shown, const QFont& font) {
    QPainterPath path;
    path.addText(0, 0, font, shown);
    return path.boundingRect().width();
}

double Room(WordStyle style, QSize size) {
    if (style == WordStyle::Link)
        return size.width() - 2 * kLinkInset;
    return size.width() -
           2 * (kPlateMargin + PlateDiamondOffset(style) + kDiamondHalf + kDiamondGap);
}

// The font the word is drawn in: the style's size and spacing; for a word too wide for the room,
// tighter spacing, and a smaller size when that is not enough.
QFont FittedFont(const QString& shown, WordStyle style, const QString& family, double room) {
    double size = StyleSize(style);
    QFont font = PixelFont(family, size, QFont::Bold, Spacing(shown, style, false));
    if (TextWidth(shown, font) <= room)
        return font;
    const double tight = Spacing(shown, style, true);
    font = PixelFont(family, size, QFont::Bold, tight);
    while (size > 6 && TextWidth(shown, font) > room)
        font = PixelFont(family, --size, QFont::Bold, tight);
    return font;
}

// The plate's face as the generator draws it; pressed plates sink by a pixel.
QRectF PlateFace(WordStyle style, WordLook look, QSize size) {
    const bool dialog = style == WordStyle::DialogButton;
    QRectF face(kPlateMargin, kPlateMargin + (dialog ? 2 : 0), size.width() - 2 * kPlateMargin,
                size.height() - 2 * kPlateMargin - (dialog ? 4 : 0));
    return face.translated(0, look == WordLook::Pressed ? 1 : 0);
}

struct Emboss {
    QColor colour;
    bool below;  // dark letters get a light copy below, light letters a dark one above
};

Emboss PlateEmboss(WordStyle style, WordLook look) {
    if (style == WordStyle::QuietButton) {
        switch (look) {
            case WordLook::Hover:
                return {QColor(0, 20, 30, 200), false};
            case WordLook::Pressed:
                return {QColor(0, 10, 18, 200), false};
            case WordLook::Normal:
                break;
        }
        return {QColor(0, 16, 26, 200), false};
    }
    switch (look) {
        case WordLook::Hover:
            return {QColor(255, 240, 200, 150), true};
        case WordLook::Pressed:
            return {QColor(255, 210, 150, 60), true};
        case WordLook::Normal:
            break;
    }
    return {QColor(255, 230, 180, 120), true};
}

void DrawPlateWord(QImage& layer, const QString& shown, WordStyle style, WordLook look, QSize size,
                   const QString& family, const QTransform& scale) {
    const QFont font = FittedFont(shown, style, family, Room(style, size));
    const QPainterPath letters =
        scale.map(CentredText(shown, font, PlateFace(style, look, size).center()));
    const double pixel = scale.m11();
    const Emboss emboss = PlateEmboss(style, look);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(letters.translated(0, (emboss.below ? 1 : -1) * pixel), emboss.colour);
    if (!emboss.below)
        p.fillPath(letters.translated(0, 1.5 * pixel), emboss.colour);
    p.fillPath(letters, WordInk(style, look));
}

void DrawLinkWord(QImage& layer, const QString& shown, QSize size, const QString& family,
                  const QTransform& scale) {
    const QFont font = FittedFont(shown, WordStyle::Link, family, Room(WordStyle::Link, size));
    QPainterPath text;
    text.addText(0, 0, font, shown);
    // Baseline placed so that the words sit on the line of the check box label beside them.
    text.translate(kLinkInset - text.boundingRect().left(), 19);
    const QRectF box = text.boundingRect();
    const double pixel = scale.m11();
    text = scale.map(text);
    DrawGlow(layer, text, QColor(0, 0, 0, 220), int(std::lround(2 * pixel)), {0, pixel});
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gold(0, 6 * pixel, 0, 20 * pixel);
    gold.setColorAt(0, kOrangeLight);
    gold.setColorAt(1, kOrange);
    p.fillPath(text, gold);
    QColor underline = kOrange;
    underline.setAlpha(200);
    p.fillRect(scale.mapRect(QRectF(box.left(), 22, box.width(), 1)), underline);
}

}  // namespace

QColor WordInk(WordStyle style, WordLook look) {
    if (style == WordStyle::QuietButton)
        return look == WordLook::Pressed ? QColor(190, 214, 224) : kFrost;
    return look == WordLook::Pressed ? QColor(42, 18, 3, 220) : kInk;
}

double PlateDiamondOffset(WordStyle style) {
    // The dialogs' narrower plates keep their diamonds nearer the ends, to leave room for words
    // such as "Cancelar".
    return style == WordStyle::DialogButton ? 12 : 20;
}

double WordScale(const QString& word, WordStyle style, QSize size, const QString& family) {
    const QString shown = Shown(word, style);
    return FittedFont(shown, style, family, Room(style, size)).pixelSize() / StyleSize(style);
}

QImage DrawButtonWord(const QString& word, WordStyle style, WordLook look, QSize size,
                      const QString& family, double scale) {
    QImage layer =
        NewPicture(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    const QString shown = Shown(word, style);
    if (!shown.isEmpty() && style != WordStyle::None) {
        const QTransform toDevice = QTransform::fromScale(scale, scale);
        if (style == WordStyle::Link)
            DrawLinkWord(layer, shown, size, family, toDevice);
        else
            DrawPlateWord(layer, shown, style, look, size, family, toDevice);
    }
    layer.setDevicePixelRatio(scale);
    return layer;
}

}  // namespace enqx::ui
