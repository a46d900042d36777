// Pictures of windows and of the screen against a real X server and window
// manager: the window's own pixels under other windows, and never some other
// program's pixels in its place.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <functional>
#include <thread>

#include "x_desktop.h"

#include <X11/Xlib.h>  // after Qt: its macros (Bool, None) clash with Qt's names

using capture_test::ClientArea;
using capture_test::Desktop;
using capture_test::Helper;
using capture_test::listed;

namespace {

const QRgb kRed = qRgb(0xc8, 0x3c, 0x28);
const QRgb kGreen = qRgb(0x28, 0xa0, 0x50);
const QRgb kBlack = qRgb(0, 0, 0);

std::unique_ptr<Helper> show_red(Desktop& d, const QString& title, const QString& pos = "100,100") {
    return d.show(title, "1. 下列哪一项是正确的？ A. 甲 B. 乙", {"--size", "480x300", "--pos", pos, "--bg", "#c83c28"});
}

// True once the screen shows the window's lower half in `colour`: a window
// mapped again paints itself only after a while, and no capture can show
// what it has not painted yet.
bool painted(platform::WindowId id, QRgb colour) {
    return test_support::eventually([&] {
        const platform::WindowRect rc = capture::window_rect(id);
        const QImage screen = capture::detail::capture_rect(rc.left, rc.top, rc.left + rc.width, rc.top + rc.height);
        return !screen.isNull() && screen.pixel(rc.width / 2, rc.height * 3 / 4) == colour;
    });
}

// The client area inside a picture of the whole outer rectangle.
QRect client_in_picture(const Desktop& d, platform::WindowId id) {
    const platform::WindowRect rc = capture::window_rect(id);
    const ClientArea c = d.client_area(id);
    return QRect(c.x - rc.left, c.y - rc.top, c.width, c.height);
}

// Every pixel of the lower half of the client area (plain background in
// test_window) has `colour`; the upper half holds dark text pixels.
void expect_own_content(const QImage& img, const QRect& client, QRgb colour) {
    ASSERT_FALSE(img.isNull());
    int wrong = 0, dark = 0;
    for (int y = client.top() + client.height() / 2 + 2; y <= client.bottom(); ++y)
        for (int x = client.left(); x <= client.right(); ++x) wrong += img.pixel(x, y) != colour;
    for (int y = client.top(); y < client.top() + client.height() / 2; ++y)
        for (int x = client.left(); x <= client.right(); ++x) dark += qGray(img.pixel(x, y)) < 60;
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(dark, 50);
    // The corner pixels of the client area sit exactly where the outer
    // rectangle puts them, and the title bar above is not background.
    EXPECT_EQ(img.pixel(client.left(), client.bottom()), colour);
    EXPECT_EQ(img.pixel(client.right(), client.bottom()), colour);
    if (client.top() > 0) {
        EXPECT_NE(img.pixel(client.center().x(), client.top() - 1), colour);
    }
}

}  // namespace

TEST(WindowCapture, ACoveredWindowIsCapturedWithItsOwnContent) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "被遮住的题目");
    ASSERT_TRUE(red);
    auto green = d.show("cover", "", {"--size", "700x500", "--pos", "40,40", "--bg", "#28a050"});
    ASSERT_TRUE(green);
    const platform::WindowRect rc = capture::window_rect(red->id());
    const QRect client = client_in_picture(d, red->id());
    // On the screen it is the cover that shows there.
    const QImage screen = capture::detail::capture_rect(rc.left, rc.top, rc.left + rc.width, rc.top + rc.height);
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.pixel(client.center()), kGreen);

    for (const QImage& img : {capture::capture(red->id()), capture::detail::capture_window_only(red->id())}) {
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(rc.width, rc.height));
        EXPECT_EQ(img.format(), QImage::Format_RGB888);
        expect_own_content(img, client, kRed);
    }
    // Taken again and again, it stays right (each capture redirects anew).
    for (int i = 0; i < 5; ++i) expect_own_content(capture::capture(red->id()), client, kRed);
}

TEST(WindowCapture, AMinimisedWindowIsNotCapturedUntilRestored) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "最小化的题目");
    ASSERT_TRUE(red);
    const QString id = QString::number(red->id());
    d.xdotool({"windowminimize", "--sync", id});
    ASSERT_TRUE(test_support::eventually([&] { return platform::window_minimised(red->id()); }));
    EXPECT_TRUE(capture::capture(red->id()).isNull());
    EXPECT_TRUE(capture::detail::capture_window_only(red->id()).isNull());

    d.xdotool({"windowactivate", "--sync", id});
    ASSERT_TRUE(test_support::eventually([&] { return platform::window_on_screen(red->id()); }));
    ASSERT_TRUE(painted(red->id(), kRed));
    QImage img;
    EXPECT_TRUE(test_support::eventually([&] { return !(img = capture::capture(red->id())).isNull(); }));
    expect_own_content(img, client_in_picture(d, red->id()), kRed);
}

TEST(WindowCapture, AWindowOnAnotherWorkspaceIsNotTakenFromTheScreen) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "另一个工作区");
    ASSERT_TRUE(red);
    auto below = d.show("stays here", "", {"--size", "700x500", "--pos", "40,40", "--bg", "#28a050"});
    ASSERT_TRUE(below);
    d.xdotool({"windowactivate", "--sync", QString::number(red->id())});
    const QString id = QString::number(red->id());
    d.xdotool({"set_desktop_for_window", id, "1"});
    ASSERT_TRUE(test_support::eventually([&] { return !platform::window_on_screen(red->id()); }));

    // Its rectangle is still known, and the screen there shows another
    // program, once that one has repainted what the red window uncovered.
    const platform::WindowRect rc = capture::window_rect(red->id());
    ASSERT_GT(rc.width, 0);
    QRgb seen = 0;
    EXPECT_TRUE(test_support::eventually([&] {
        const QImage screen = capture::detail::capture_rect(rc.left, rc.top, rc.left + rc.width, rc.top + rc.height);
        seen = screen.pixel(screen.width() / 2, screen.height() * 3 / 4);
        return seen == kGreen;
    })) << std::hex << seen;
    EXPECT_FALSE(platform::window_minimised(red->id()));
    EXPECT_TRUE(capture::capture(red->id()).isNull());
    EXPECT_FALSE(listed(red->id()));

    d.xdotool({"set_desktop_for_window", id, "0"});
    ASSERT_TRUE(test_support::eventually([&] { return platform::window_on_screen(red->id()); }));
    ASSERT_TRUE(painted(red->id(), kRed));
    QImage img;
    EXPECT_TRUE(test_support::eventually([&] { return !(img = capture::capture(red->id())).isNull(); }));
    expect_own_content(img, client_in_picture(d, red->id()), kRed);
}

TEST(WindowCapture, AClosedOrUnknownWindowGivesNull) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "即将关闭");
    ASSERT_TRUE(red);
    const platform::WindowId id = red->id();
    EXPECT_FALSE(capture::capture(id).isNull());
    red->close();
    ASSERT_TRUE(test_support::eventually([&] { return capture::window_rect(id).width == 0; }));
    for (platform::WindowId gone : {id, platform::WindowId{0x7ffffff0}}) {
        EXPECT_TRUE(capture::capture(gone).isNull());
        EXPECT_TRUE(capture::detail::capture_window_only(gone).isNull());
    }
}

TEST(WindowCaptureWithoutWindowManager, TheWindowItselfIsCapturedUnderACover) {
    Desktop d(false);
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "无窗口管理器", "100,100");
    ASSERT_TRUE(red);
    auto green = d.show("cover", "", {"--size", "700x500", "--pos", "40,40", "--bg", "#28a050"});
    ASSERT_TRUE(green);
    const QImage img = capture::capture(red->id());
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(480, 300));
    expect_own_content(img, QRect(0, 0, 480, 300), kRed);
    const QImage screen = capture::detail::capture_rect(100, 100, 580, 400);
    EXPECT_EQ(screen.pixel(240, 250), kGreen);
}

TEST(ScreenCapture, ThePrimaryScreenAndRectanglesOfTheDesktop) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "屏幕上的题目", "0,0");
    ASSERT_TRUE(red);
    const ClientArea c = d.client_area(red->id());

    const QImage whole = capture::capture(0);
    EXPECT_EQ(whole.size(), QSize(1280, 800));
    EXPECT_EQ(whole.pixel(c.x + 10, c.y + c.height - 10), kRed);

    // One grab, three ways: a connection per call, and a grabber kept for a
    // worker with and without shared memory.
    const QRect region(c.x, c.y, 900, 420);
    const QImage per_call =
        capture::detail::capture_rect(region.left(), region.top(), region.right() + 1, region.bottom() + 1);
    ASSERT_EQ(per_call.size(), region.size());
    EXPECT_EQ(per_call, whole.copy(region));
    capture::ScreenGrabber shm(true), plain(false);
    for (int round = 0; round < 2; ++round) {  // the shared segment is reused
        EXPECT_EQ(shm.grab(region.left(), region.top(), 900, 420), per_call);
        EXPECT_EQ(plain.grab(region.left(), region.top(), 900, 420), per_call);
    }
    // Beyond the desktop: black, and the part on it unchanged.
    const QImage corner = capture::detail::capture_rect(-20, -10, 60, 50);
    ASSERT_EQ(corner.size(), QSize(80, 60));
    EXPECT_EQ(corner.pixel(5, 30), kBlack);
    EXPECT_EQ(corner.pixel(40, 3), kBlack);
    EXPECT_EQ(corner.copy(20, 10, 60, 40), whole.copy(0, 0, 60, 40));
    const QImage far_away = shm.grab(5000, 5000, 40, 30);
    ASSERT_EQ(far_away.size(), QSize(40, 30));
    EXPECT_EQ(far_away.pixel(20, 15), kBlack);

    for (const QRect& empty : {QRect(10, 10, 0, 5), QRect(10, 10, 5, 0), QRect(10, 10, -5, 5)}) {
        EXPECT_TRUE(capture::detail::capture_rect(empty.left(), empty.top(), empty.left() + empty.width(),
                                           empty.top() + empty.height())
                        .isNull());
        EXPECT_TRUE(shm.grab(empty.left(), empty.top(), empty.width(), empty.height()).isNull());
    }
}

// The program's own windows stand over a watched rectangle: left out, the
// picture shows what lies beneath them — another window's own pixels, or
// no desktop content — and never their own.
TEST(ScreenCapture, WindowsLeftOutShowWhatLiesBeneathThem) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "被我们的窗口挡住的题目");
    ASSERT_TRUE(red);
    const platform::WindowRect rc = capture::window_rect(red->id());
    // The watched rectangle: the question window and bare desktop right of it.
    const QRect region(rc.left, rc.top, rc.width + 200, rc.height);
    const auto grab_per_call = [&](const capture::LeaveOut& leave_out) {
        return capture::detail::capture_rect(region.left(), region.top(), region.right() + 1, region.bottom() + 1,
                                             leave_out);
    };
    const QImage before = grab_per_call({});
    ASSERT_FALSE(before.isNull());

    // "Ours": over the lower right of the question and onto the desktop.
    auto ours = d.show("我们的窗口", "答题 历史 设置", {"--size", "400x220", "--pos", "400,260", "--bg", "#28a050"});
    ASSERT_TRUE(ours);
    const platform::WindowRect o = capture::window_rect(ours->id());
    const QRect covered = QRect(o.left, o.top, o.width, o.height).intersected(region).translated(-region.topLeft());
    const QRect over_question = covered.intersected(QRect(0, 0, rc.width, rc.height));
    ASSERT_FALSE(over_question.isEmpty());
    ASSERT_GT(covered.right(), over_question.right()) << "it reaches the bare desktop too";
    ASSERT_TRUE(test_support::eventually([&] { return grab_per_call({}).pixel(over_question.center()) == kGreen; }));

    const auto differing_outside = [](const QImage& a, const QImage& b, const QRect& hole) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += !hole.contains(x, y) && a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    const auto greens = [](const QImage& img, const QRect& in) {
        int n = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x) n += img.pixel(x, y) == kGreen;
        return n;
    };
    capture::ScreenGrabber shm(true), plain(false);
    struct Way {
        const char* name;
        std::function<QImage()> grab;
    };
    const capture::LeaveOut leave_out{ours->id()};
    const Way ways[] = {
        {"per call", [&] { return grab_per_call(leave_out); }},
        {"kept grabber", [&] { return shm.grab(region.left(), region.top(), region.width(), region.height(), leave_out); }},
        {"kept grabber again", [&] { return shm.grab(region.left(), region.top(), region.width(), region.height(), leave_out); }},
        {"plain requests", [&] { return plain.grab(region.left(), region.top(), region.width(), region.height(), leave_out); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const QImage img = way.grab();
        ASSERT_EQ(img.size(), region.size());
        EXPECT_EQ(greens(img, covered), 0);
        // The question window's own pixels where ours stands over it.
        EXPECT_EQ(img.copy(over_question), before.copy(over_question));
        // Outside our window it is the screen as it is.
        EXPECT_EQ(differing_outside(img, grab_per_call({}), covered), 0);
    }
    // Not left out, it is in the picture; an id that is no window changes nothing.
    EXPECT_GT(greens(shm.grab(region.left(), region.top(), region.width(), region.height()), covered), 0);
    EXPECT_GT(greens(shm.grab(region.left(), region.top(), region.width(), region.height(), {0x7fffff0}), covered), 0);
}

namespace {

int open_files() { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size(); }

int shared_segments() {
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    return QString::fromLatin1(maps.readAll()).count("SYSV");
}

}  // namespace

TEST(CaptureResources, EveryPathClosesItsConnectionAndSegment) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto shown = show_red(d, "shown");
    auto minimised = show_red(d, "minimised", "300,300");
    auto closed = show_red(d, "closed", "200,200");
    ASSERT_TRUE(shown && minimised && closed);
    d.xdotool({"windowminimize", "--sync", QString::number(minimised->id())});
    ASSERT_TRUE(test_support::eventually([&] { return platform::window_minimised(minimised->id()); }));
    const platform::WindowId gone = closed->id();
    closed->close();
    ASSERT_TRUE(test_support::eventually([&] { return capture::window_rect(gone).width == 0; }));

    const int files = open_files(), segments = shared_segments();
    for (int i = 0; i < 10; ++i) {
        capture::list_windows();
        for (platform::WindowId id : {shown->id(), minimised->id(), gone}) {
            capture::window_rect(id);
            capture::capture(id);
            capture::detail::capture_window_only(id);
        }
        capture::capture(0);
        capture::detail::capture_rect(-5, -5, 100, 100);
        capture::ScreenGrabber grabber;
        grabber.grab(0, 0, 300, 200);
        grabber.grab(0, 0, 900, 420);  // a larger segment replaces the first
    }
    EXPECT_EQ(open_files(), files);
    EXPECT_EQ(shared_segments(), segments);
}

namespace {

int g_foreign_errors = 0;
int foreign_handler(Display*, XErrorEvent*) {
    ++g_foreign_errors;
    return 0;
}

}  // namespace

TEST(CaptureErrors, ThreadsKeepTheirErrorsApartAndOtherHandlersKeepTheirs) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto red = show_red(d, "多线程");
    ASSERT_TRUE(red);
    const QRect client = client_in_picture(d, red->id());

    // Failing calls on some threads while others succeed, all at once.
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                if (t % 2) {
                    bad += capture::capture(0x7ffffff0).isNull() && capture::window_rect(0x7ffffff0).width == 0;
                } else {
                    const QImage img = capture::capture(red->id());
                    good += !img.isNull() && img.pixel(client.center().x(), client.bottom() - 5) == kRed;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, 45);
    EXPECT_EQ(bad, 45);

    // Someone else's handler, installed after ours (as Qt's connection does):
    // our errors stay ours, theirs still reach them.
    XSetErrorHandler(foreign_handler);
    EXPECT_TRUE(capture::capture(0x7ffffff0).isNull());
    EXPECT_EQ(g_foreign_errors, 0);
    Display* theirs = XOpenDisplay(nullptr);
    ASSERT_TRUE(theirs);
    XWindowAttributes attrs;
    XGetWindowAttributes(theirs, 0x7ffffff0, &attrs);
    XSync(theirs, False);
    EXPECT_EQ(g_foreign_errors, 1);
    XCloseDisplay(theirs);
}
