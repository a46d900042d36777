// A window of another process whose question text changes on command, for
// the scan worker's tests on a real desktop.
//
//   scan_question_window <title> <text>
//
// Prints the X window id (decimal) once it has painted. Each line read on
// standard input then replaces the text ("\n" written as a backslash and
// an n); the window repaints at once.

#include <QApplication>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

class QuestionWindow : public QWidget {
public:
    explicit QuestionWindow(QString text) : text_(std::move(text)) {}

    void set_text(const QString& text) {
        text_ = text;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QFont f = font();
        f.setPixelSize(26);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(16, 12, -16, -12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
        if (!announced_) {
            announced_ = true;
            std::printf("%llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

private:
    QString text_;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");  // a real window, whatever the tests run with
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: scan_question_window <title> <text>\n");
        return 2;
    }
    QuestionWindow w(QString::fromUtf8(argv[2]).replace("\\n", "\n"));
    w.setWindowTitle(QString::fromUtf8(argv[1]));
    w.setFixedSize(640, 360);
    w.move(60, 60);
    w.show();

    // Lines come on a thread of their own and are handed to the window's.
    QuestionWindow* target = &w;
    std::thread([target] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line).replace("\\n", "\n");
            QMetaObject::invokeMethod(qApp, [target, text] {
                target->set_text(text);
            }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    return app.exec();
}
