/*
 * Builds two images from a finished picture set keyed by id: the window as it looks idle or
 * downloading, and a labelled sheet of the smaller pictures. ComposePreview paints a gradient
 * backdrop and the skin (id 6038). It then places each control picture at its layout rectangle and
 * draws the Spanish button words and status texts over them. ComposeSheet first works out every
 * picture's place in wrapped rows and only then allocates the sheet, because the height is known
 * only after the last row. Place skips ids missing from the set, but the skin, bar and sheet
 * lookups use at() and need their pictures present.
 */
#include "preview.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "layout.h"
#include "painting.h"
#include "palette.h"
#include "picture_table.h"
#include "ui/paint/button_words.h"

namespace enqx::skin {

namespace {

// Space between the backdrop's edge and the window on every side; the painter is translated by it,
// so layout rectangles stay in window coordinates.
constexpr int kMargin = 30;

// The window's text face: orange, heavy, 19 pixels high cells, vertically centred.
void DrawStatic(QPainter& p, const Fonts& fonts, const QRect& rect, const QString& text) {
    p.setFont(PixelFont(fonts.display, 14, QFont::Bold));
    p.setPen(palette::kOrange);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void Place(QPainter& p, const PictureSet& pictures, int id, QPoint at) {
    const auto found = pictures.find(id);
    // A missing id leaves its place empty instead of throwing, so a partial picture set still
    // gives a preview.
    if (found != pictures.end())
        p.drawImage(at, found->second);
}

// A button's picture with its word over it, as the window draws it (in Spanish, the default).
void PlaceWithWord(QPainter& p, const PictureSet& pictures, const Fonts& fonts, int id,
                   const QRect& place, const QString& word, ui::WordStyle style) {
    Place(p, pictures, id, place.topLeft());
    // The word image is made at the button's own size, so drawing it at the same top-left corner
    // lays it exactly over the picture.
    p.drawImage(place.topLeft(),
                ui::DrawButtonWord(word, style, ui::WordLook::Normal, place.size(), fonts.display));
}

}  // namespace

QImage ComposePreview(const PictureSet& pictures, const Fonts& fonts, PreviewState state) {
    // The preview is sized from the skin, so nothing can be drawn without it; at() throws when id
    // 6038 is absent.
    const QImage& skin = pictures.at(6038);
    // A 1357 by 719 skin gives a 1417 by 779 preview.
    QImage preview(skin.width() + 2 * kMargin, skin.height() + 2 * kMargin,
                   QImage::Format_ARGB32_Premultiplied);
    QPainter p(&preview);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient desktop(0, 0, preview.width(), preview.height());
    desktop.setColorAt(0, QColor(92, 112, 128));
    desktop.setColorAt(1, QColor(160, 170, 176));
    p.fillRect(preview.rect(), desktop);
    p.translate(kMargin, kMargin);
    p.drawImage(0, 0, skin);
    const bool downloading = state == PreviewState::Downloading;
    // The panel goes on right after the skin and before any control, so the folder field's text,
    // the browse button and the status lines lie on top of it.
    if (downloading)
        Place(p, pictures, 6039, layout::kOptionsPanelAt);

    Place(p, pictures, 6042, layout::kTrayButton.topLeft());
    Place(p, pictures, 6067, layout::kMinimiseButton.topLeft());
    if (downloading) {
        PlaceWithWord(p, pictures, fonts, 6059, layout::kBigButton, "Pausa",
                      ui::WordStyle::QuietButton);
    } else {
        PlaceWithWord(p, pictures, fonts, 6051, layout::kBigButton, "Instalar",
                      ui::WordStyle::BigButton);
    }
    Place(p, pictures, 6069, layout::kCheckBox.topLeft());
    PlaceWithWord(p, pictures, fonts, 6084, layout::kAgreementLink, "el Acuerdo de Licencia",
                  ui::WordStyle::Link);
    // With the panel open while downloading, the close chevron (6040) is shown; otherwise the open
    // chevron (6041).
    Place(p, pictures, downloading ? 6040 : 6041, layout::kOptionsButton.topLeft());
    DrawStatic(p, fonts, layout::kAgreeLabel, QString::fromUtf8("He leído y aceptado"));
    DrawStatic(p, fonts, layout::kOptionsLabel, QString::fromUtf8("Más opciones"));

    if (downloading) {
        const double done = 0.64;
        const QRect bar = layout::kDownloadBar;
        // The fill picture is scaled into 64 percent of the bar, so its bright end marks the head
        // of the progress; a 966-pixel bar would get int(618.24) = 618 pixels.
        p.drawImage(QRectF(bar.x(), bar.y(), int(bar.width() * done), bar.height()),
                    pictures.at(6071));
        const QRect extract = layout::kExtractBar;
        // The extract fill uses its own height from the layout rather than the bar rectangle's
        // height.
        p.drawImage(QRectF(extract.x(), extract.y(), int(extract.width() * 0.18),
                           layout::kExtractFillHeight),
                    pictures.at(6072));
        DrawStatic(p, fonts, layout::kStatusLine, "Descargando...");
        DrawStatic(p, fonts, layout::kSizeLine, "Descargar: 811.5MB/1268.0MB");
        DrawStatic(p, fonts, layout::kSpeedLine, "Velocidad: 6.4 MB/S");
        DrawStatic(p, fonts, layout::kTimeLine, "Hora prevista: 00:01:12");

        DrawStatic(p, fonts, layout::kInstallToLabel, "Instalar en:");
        // The folder path uses the text face in frost, unlike the orange display face DrawStatic
        // uses for labels.
        p.setFont(PixelFont(fonts.text, 13, QFont::Normal));
        p.setPen(palette::kFrost);
        p.drawText(layout::kInstallFolderField.adjusted(8, 0, -8, 0),
                   Qt::AlignLeft | Qt::AlignVCenter, "/home/player/Games/Quennel/Vantora Online/");
        Place(p, pictures, 6050, layout::kBrowseButton.topLeft());
        DrawStatic(p, fonts, layout::kFreeSpaceLine,
                   QString::fromUtf8("Se requieren al menos 8GB de espacio libre en Disco. "
                                     "Espacio de disco disponible: 212 GB."));
    }
    return preview;
}

QImage ComposeSheet(const PictureSet& pictures, const Fonts& fonts) {
    // Small pictures in rows; the skin, the panel and the bars are seen in the previews.
    constexpr int kWidth = 1100;
    constexpr int kGap = 18;
    struct Item {
        int id;
        QPoint at;
    };
    std::vector<Item> items;
    int x = kGap;
    // The first row starts 16 pixels lower than the gap alone, leaving room for the id labels
    // drawn above it.
    int y = kGap + 16;
    int rowHeight = 0;
    for (const SkinPicture& row : kSkinPictures) {
        // Only the skin and the options panel are left out; the agreement plate and both bar fills
        // still get places on the sheet.
        if (row.art == Art::Skin || row.art == Art::OptionsPanel)
            continue;
        const QImage& picture = pictures.at(row.id);
        // Three 253-pixel buttons fit at x = 18, 289 and 560; a fourth at 831 would end at 1084,
        // past the 1082 limit, so it starts a new row.
        if (x + picture.width() > kWidth - kGap) {
            x = kGap;
            // Each new row is pushed down by the tallest picture of the row before, plus the gap
            // and the 16-pixel label band.
            y += rowHeight + kGap + 16;
            rowHeight = 0;
        }
        items.push_back({row.id, QPoint(x, y)});
        x += picture.width() + kGap;
        rowHeight = std::max(rowHeight, picture.height());
    }
    // The height is known only now, after the loop has set the last row's y and height.
    QImage sheet(kWidth, y + rowHeight + kGap, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    p.fillRect(sheet.rect(), QColor(7, 12, 24));
    p.setFont(PixelFont(fonts.text, 11, QFont::Normal));
    for (const Item& item : items) {
        const QImage& picture = pictures.at(item.id);
        // A lighter backing over each picture's full rectangle shows its extent where the picture
        // itself is transparent.
        p.fillRect(QRect(item.at, picture.size()), QColor(14, 24, 40));
        p.drawImage(item.at, picture);
        p.setPen(palette::kMuted);
        // The id is drawn with its baseline 4 pixels above the picture, inside the 16-pixel band
        // left for it.
        p.drawText(QPoint(item.at.x(), item.at.y() - 4), QString::number(item.id));
    }
    return sheet;
}

}  // namespace enqx::skin
