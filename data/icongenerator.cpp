// Writes Horvik's desktop icon as PNG files, one per size the window icon is painted
// at, from the same drawing code as the window: OUTDIR/<size>x<size>/apps/horvik.png.
// Usage: icongenerator OUTDIR
#include "artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The icon is painted into images; no screen is needed, even where one exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongenerator OUTDIR\n");
        return 2;
    }
    const QIcon icon = PaintClockIcon();
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "icongenerator: the clock icon has no pictures\n");
        return 1;
    }
    for (const QSize& size : sizes) {
        const QString dir = QStringLiteral("%1/%2x%3/apps")
                                .arg(QString::fromLocal8Bit(argv[1]))
                                .arg(size.width())
                                .arg(size.height());
        const QString file = dir + QStringLiteral("/horvik.png");
        const QImage image = icon.pixmap(size).toImage();
        if (!QDir().mkpath(dir) || image.size() != size || !image.save(file, "PNG")) {
            std::fprintf(stderr, "icongenerator: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
