// enqx-skin: draws every skin picture of the installer's window as PNG files named by id, and
// optionally previews of the composed window and a sheet of all pictures.
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "fonts.h"
#include "painting.h"
#include "picture_table.h"
#include "pictures.h"
#include "preview.h"

namespace {

using namespace enqx::skin;

// Printed to stdout for --help and to stderr, with exit code 2, for any argument the parser
// rejects.
const char* const kUsage =
    "usage: enqx-skin OUT_DIR [--scale 1|2] [--preview DIR] [--sheet FILE]\n"
    "Draws every skin picture into OUT_DIR as <id>.png.\n"
    "  --scale 2      draws the pictures for scale-2 screens: the same art at twice the\n"
    "                 pixels in each direction (resources/skin-2x); 1 is the default\n"
    "  --preview DIR  also writes DIR/skin-preview.png (idle window) and\n"
    "                 DIR/skin-preview-downloading.png (downloading, options open)\n"
    "  --sheet FILE   also writes every control picture on one sheet\n";

// Written to a temporary file and renamed, so a reader never sees half a picture.
bool Save(const QImage& picture, const QString& path) {
    QSaveFile file(path);
    // The checks short-circuit, so if opening or encoding fails commit is never reached and any
    // earlier file at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "enqx-skin: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

// Exit codes: 0 after success or --help, 2 for a usage error, 1 when fonts, folders, drawing or
// writing fail.
int main(int argc, char** argv) {
    // No display is needed: the pictures are drawn in memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString outDir;
    QString previewDir;
    QString sheetPath;
    int scale = 1;
    // Drops the program name so that only the user's arguments are walked.
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option given as the last argument has no value, so it fails these checks and falls
        // through to the usage error, as does a second plain argument once outDir is set.
        if (arg == "--scale" && i + 1 < args.size()) {
            const QString value = args[++i];
            if (value != "1" && value != "2") {
                std::fputs(kUsage, stderr);
                return 2;
            }
            scale = value.toInt();
        } else if ((arg == "--preview" || arg == "--sheet") && i + 1 < args.size()) {
            (arg == "--preview" ? previewDir : sheetPath) = args[++i];
        } else if (!arg.startsWith("-") && outDir.isEmpty()) {
            outDir = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The previews compose the pictures at the design's size.
    if (outDir.isEmpty() || (scale != 1 && (!previewDir.isEmpty() || !sheetPath.isEmpty()))) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    Fonts fonts;
    QString error;
    if (!LoadFonts(fonts, error)) {
        std::fprintf(stderr, "enqx-skin: %s\n", qPrintable(error));
        return 1;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "enqx-skin: cannot create %s\n", qPrintable(outDir));
        return 1;
    }

    // Must come before the loop, because each DrawPicture builds its picture through NewPicture at
    // the current scale.
    SetRenderScale(scale);
    PictureSet pictures;
    for (const SkinPicture& row : kSkinPictures) {
        QImage picture = DrawPicture(row, fonts);
        // For example, a row of 30 x 24 drawn at scale 2 must come back as 60 x 48.
        if (picture.size() != QSize(row.width, row.height) * scale) {
            std::fprintf(stderr, "enqx-skin: picture %d drawn at the wrong size\n", row.id);
            return 1;
        }
        // Each picture is saved as soon as it is drawn, so a later failure leaves the earlier
        // files written.
        if (!Save(picture, QDir(outDir).filePath(QString::number(row.id) + ".png")))
            return 1;
        // Kept in memory because the previews and the sheet are composed from the drawn pictures
        // rather than from the saved files.
        pictures.emplace(row.id, std::move(picture));
    }

    if (!previewDir.isEmpty()) {
        // The folder and the two previews are handled in order, and the first failure stops the
        // rest.
        if (!QDir().mkpath(previewDir) ||
            !Save(ComposePreview(pictures, fonts, PreviewState::Idle),
                  QDir(previewDir).filePath("skin-preview.png")) ||
            !Save(ComposePreview(pictures, fonts, PreviewState::Downloading),
                  QDir(previewDir).filePath("skin-preview-downloading.png"))) {
            return 1;
        }
    }
    if (!sheetPath.isEmpty() && !Save(ComposeSheet(pictures, fonts), sheetPath))
        return 1;
    std::printf("enqx-skin: %zu pictures written to %s\n", pictures.size(), qPrintable(outDir));
    return 0;
}
