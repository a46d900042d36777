// A window of another process for the capture tests (the program never lists
// its own windows). It shows a plain background with a text in its upper
// half; the lower half is background only, for pixel checks.
//
//   test_window [--size WxH] [--pos X,Y] [--bg #rrggbb] <title> <text>
//
// Prints the X window id (decimal) on one line once it has painted, then
// runs until it is ended. Arguments are UTF-8 whatever the locale.

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class TextWindow : public QWidget {
public:
    TextWindow(QColor bg, QString text) : bg_(bg), text_(std::move(text)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), bg_);
        QFont f = font();
        f.setPixelSize(22);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRect(12, 8, width() - 24, height() / 2 - 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   text_);
        if (!announced_) {
            announced_ = true;
            std::printf("%llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

private:
    QColor bg_;
    QString text_;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");  // a real window, whatever the tests run with
    QApplication app(argc, argv);
    QSize size(480, 300);
    QPoint pos(-1, -1);
    QColor bg("#2060c0");
    QStringList rest;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromUtf8(argv[i]);
        if (a == "--size" && i + 1 < argc) {
            const QStringList wh = QString::fromUtf8(argv[++i]).split('x');
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (a == "--pos" && i + 1 < argc) {
            const QStringList xy = QString::fromUtf8(argv[++i]).split(',');
            if (xy.size() == 2) pos = QPoint(xy[0].toInt(), xy[1].toInt());
        } else if (a == "--bg" && i + 1 < argc) {
            bg = QColor(QString::fromUtf8(argv[++i]));
        } else {
            rest << a;
        }
    }
    if (rest.size() != 2) {
        std::fprintf(stderr, "usage: test_window [--size WxH] [--pos X,Y] [--bg #rrggbb] <title> <text>\n");
        return 2;
    }
    TextWindow w(bg, rest[1]);
    w.setWindowTitle(rest[0]);
    w.setFixedSize(size);
    if (pos.x() >= 0) w.move(pos);
    w.show();
    return app.exec();
}
