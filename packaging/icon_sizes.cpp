// enqx-icon-sizes SOURCE.png OUT_DIR NAME SIZE...: writes the picture scaled to each size as
// OUT_DIR/<size>x<size>/apps/NAME.png, the layout of an icon theme such as hicolor.
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: enqx-icon-sizes SOURCE.png OUT_DIR NAME SIZE...\n");
        // Status 2 marks a wrong command line; every later failure returns 1.
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "enqx-icon-sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for text that is no number, so such a size fails here too; icons are only
        // scaled down, never past the source's width or height.
        if (size <= 0 || size > source.width() || size > source.height()) {
            std::fprintf(stderr, "enqx-icon-sizes: size %s is not between 1 and the source's\n",
                         argv[i]);
            return 1;
        }
        // With OUT_DIR icons and size 48 the folder is icons/48x48/apps: the second arg fills both
        // %2 markers.
        const QString folder =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString path =
            QStringLiteral("%1/%2.png").arg(folder, QString::fromLocal8Bit(argv[3]));
        const QImage scaled =
            source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // mkpath also makes missing parent folders; the first failing size ends the run, leaving
        // earlier sizes written.
        if (!QDir().mkpath(folder) || !scaled.save(path, "PNG")) {
            std::fprintf(stderr, "enqx-icon-sizes: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
