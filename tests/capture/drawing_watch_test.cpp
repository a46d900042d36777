// Drawing notices against a real X server: a waiting thread wakes when
// another program draws in the watched rectangle or window, and not for
// drawing elsewhere, drawing of windows it is told to ignore, or nothing.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <thread>

#include "x_desktop.h"

using capture_test::Desktop;

namespace {

// A test_window whose text changes with each line written to it.
struct Changing {
    QProcess process;
    platform::WindowId id = 0;
    Changing(const Desktop& d, const QString& pos, const QString& bg = "#ffffff") {
        id = d.x().start_window(process, "test_window",
                                {"--size", "300x200", "--pos", pos, "--bg", bg, "--follow-input", "会变的窗口", "第一行"});
    }
    ~Changing() {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) process.kill();
    }
    void change(const char* text) {
        process.write(QByteArray(text) + "\n");
        process.waitForBytesWritten(1000);
    }
};

// Drawing that came before the test's first wait is no news.
void settle(platform::DrawingWatch& watch) {
    while (watch.wait(300)) {
    }
}

}  // namespace

TEST(DrawingWatch, WakesForDrawingInTheRectangleOnly) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    Changing inside(d, "100,100"), outside(d, "700,100");
    ASSERT_GT(inside.id, 0u);
    ASSERT_GT(outside.id, 0u);
    const platform::WindowRect rc = capture::window_rect(inside.id);

    platform::DrawingWatch watch(rc.left, rc.top, rc.width, rc.height);
    ASSERT_TRUE(watch.ok());
    settle(watch);
    EXPECT_FALSE(watch.wait(300)) << "nothing drawn";

    outside.change("在别处画的字");
    EXPECT_FALSE(watch.wait(1000)) << "drawing outside the rectangle";

    inside.change("新的一道题");
    EXPECT_TRUE(watch.wait(20000));
    settle(watch);

    // Drawn before the wait began: still news.
    inside.change("又一道题");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(watch.wait(0));
    settle(watch);

    // Drawing inside a window of ours (told to ignore) is no news.
    EXPECT_FALSE(watch.wait(100, {inside.id}));
    inside.change("我们自己窗口里的字");
    EXPECT_FALSE(watch.wait(1000, {inside.id}));
}

TEST(DrawingWatch, WakesForAWindowsOwnDrawingAlsoWhenCovered) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    Changing watched(d, "100,100");
    ASSERT_GT(watched.id, 0u);
    auto cover = d.show("cover", "", {"--size", "500x400", "--pos", "40,40", "--bg", "#28a050"});
    ASSERT_TRUE(cover);

    platform::DrawingWatch watch(watched.id);
    ASSERT_TRUE(watch.ok());
    settle(watch);
    EXPECT_FALSE(watch.wait(300));
    watched.change("被盖住也在画");
    EXPECT_TRUE(watch.wait(20000));
}

TEST(DrawingWatch, WakeEndsAWaitAtOnce) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    platform::DrawingWatch watch(0, 0, 200, 200);
    ASSERT_TRUE(watch.ok());
    settle(watch);
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        watch.wake();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(watch.wait(60000));
    EXPECT_LT(t.elapsed(), 30000) << "the wait ran to its end";
    waker.join();
    // Woken before the wait: it returns at once too.
    watch.wake();
    t.restart();
    EXPECT_FALSE(watch.wait(60000));
    EXPECT_LT(t.elapsed(), 30000);
    // No display, no watch.
    EXPECT_FALSE(platform::DrawingWatch(0, 0, 0, 10).ok());
    EXPECT_FALSE(platform::DrawingWatch(platform::WindowId{0}).ok());
}
