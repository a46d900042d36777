// Prints the colour of root-window pixels of the X display as #rrggbb, one
// line per "X,Y" argument (screen pixels): what the user sees, for the x11
// tests of the selector and the overlay.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");  // whole screen pixels
    QGuiApplication app(argc, argv);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (screen.isNull()) return 1;
    for (int i = 1; i < argc; ++i) {
        const QStringList xy = QString::fromUtf8(argv[i]).split(',');
        if (xy.size() != 2) return 2;
        std::printf("%s\n", screen.pixelColor(xy[0].toInt(), xy[1].toInt()).name().toUtf8().constData());
    }
    return 0;
}
