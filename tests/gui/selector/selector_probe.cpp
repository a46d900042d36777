// Runs the region selector on a real X display for the x11 tests: prints
// "shown <window id> frozen=<0|1>" once it has painted on screen, then
// "selected <left> <top> <width> <height>" or "cancelled", and ends.

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

#include "selector/region_selector.h"

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(RegionSelector* s) : s_(s) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == s_ && e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("shown %llu frozen=%d\n", static_cast<unsigned long long>(s_->winId()),
                            s_->frozen() ? 1 : 0);
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    RegionSelector* s_;
    bool seen_ = false;
};

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    RegionSelector selector;
    FirstPaint announce(&selector);
    selector.installEventFilter(&announce);
    QObject::connect(&selector, &RegionSelector::selected, [](const QVariantMap& r) {
        say(QStringLiteral("selected %1 %2 %3 %4")
                .arg(r["left"].toInt())
                .arg(r["top"].toInt())
                .arg(r["width"].toInt())
                .arg(r["height"].toInt())
                .toUtf8()
                .constData());
    });
    QObject::connect(&selector, &RegionSelector::cancelled, [] { say("cancelled"); });
    selector.showFullScreen();
    return app.exec();
}
