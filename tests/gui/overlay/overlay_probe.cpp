// Shows the answer overlay on a real X display for the x11 tests: a choice
// question with its answer and analysis, at --pos X,Y (logical pixels);
// with --fix the correction dialog opens as well.
// Prints "shown <window id>" once it has painted; runs until ended.

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

#include "overlay/answer_overlay.h"

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* w) : w_(w) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("shown %llu\n", static_cast<unsigned long long>(w_->winId()));
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    QWidget* w_;
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QPoint pos(100, 100);
    bool fix = false;
    for (int i = 1; i < argc; ++i) {
        if (QString::fromUtf8(argv[i]) == "--fix") fix = true;  // open the correction dialog too
        if (QString::fromUtf8(argv[i]) == "--pos" && i + 1 < argc) {
            const QStringList xy = QString::fromUtf8(argv[++i]).split(',');
            if (xy.size() == 2) pos = QPoint(xy[0].toInt(), xy[1].toInt());
        }
    }
    static const Json cfg = {{"overlay_opacity", 96}};
    OverlayHost host;
    host.cfg = []() -> const Json& { return cfg; };
    host.last_question = [] {
        return std::string("下列函数中是减函数的是\nA. y=x\nB. y=-x+1\nC. y=x^2\nD. y=2^x");
    };
    AnswerOverlay overlay(host);
    FirstPaint announce(&overlay);
    overlay.installEventFilter(&announce);
    overlay.set_text(QStringLiteral("答案：B\n解析：一次函数 $y=kx+b$ 在 $k<0$ 时单调递减，**故选 B**。"));
    overlay.foot()->setText(QStringLiteral("AI 1.20s · 可拖动 / 可纠错"));
    overlay.move(pos);
    overlay.show();
    if (fix) QTimer::singleShot(500, &overlay, [&] { overlay.do_fix(); });
    return app.exec();
}
