// A window of another process for the desktop tests (the program never lists
// its own windows). It shows a plain background with a text; by default the
// text fills the upper half only and the lower half is background, for pixel
// checks.
//
//   test_window [--size WxH] [--pos X,Y] [--bg #rrggbb] [--font PX] [--full]
//               [--follow-input] <title> <text>
//
// --full lets the text use the whole window. --follow-input replaces the
// text by each line read on standard input and quits at its end. A "\n"
// (backslash, n) in a text is a line break. Prints the X window id (decimal)
// on one line once it has painted, then runs until it is ended. Arguments are
// UTF-8 whatever the locale.

#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

QString decoded(QString text) { return text.replace(QLatin1String("\\n"), QLatin1String("\n")); }

class TextWindow : public QWidget {
public:
    TextWindow(QColor bg, QString text, int font_px, bool full)
        : bg_(bg), text_(std::move(text)), font_px_(font_px), full_(full) {}

    void set_text(const QString& text) {
        text_ = text;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), bg_);
        QFont f = font();
        f.setPixelSize(font_px_);
        p.setFont(f);
        p.setPen(Qt::black);
        const QRect box = full_ ? rect().adjusted(16, 12, -16, -12) : QRect(12, 8, width() - 24, height() / 2 - 16);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
        if (!announced_) {
            announced_ = true;
            std::printf("%llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

private:
    QColor bg_;
    QString text_;
    int font_px_;
    bool full_;
    bool announced_ = false;
};

// Lines come on a thread of their own and are handed to the window's.
void follow_input(TextWindow* target) {
    std::thread([target] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = decoded(QString::fromStdString(line));
            QMetaObject::invokeMethod(qApp, [target, text] { target->set_text(text); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");  // a real window, whatever the tests run with
    QApplication app(argc, argv);
    QSize size(480, 300);
    QPoint pos(-1, -1);
    QColor bg("#2060c0");
    int font_px = 22;
    bool full = false, follow = false;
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
        } else if (a == "--font" && i + 1 < argc) {
            font_px = QString::fromUtf8(argv[++i]).toInt();
        } else if (a == "--full") {
            full = true;
        } else if (a == "--follow-input") {
            follow = true;
        } else {
            rest << a;
        }
    }
    if (rest.size() != 2 || font_px <= 0) {
        std::fprintf(stderr,
                     "usage: test_window [--size WxH] [--pos X,Y] [--bg #rrggbb] [--font PX] [--full] "
                     "[--follow-input] <title> <text>\n");
        return 2;
    }
    TextWindow w(bg, decoded(rest[1]), font_px, full);
    w.setWindowTitle(rest[0]);
    w.setFixedSize(size);
    if (pos.x() >= 0) w.move(pos);
    w.show();
    if (follow) follow_input(&w);
    return app.exec();
}
