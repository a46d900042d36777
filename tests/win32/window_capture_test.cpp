// Pictures of windows and of the screen, checked pixel by pixel against
// windows of known colours.

#include <gtest/gtest.h>

#include <thread>

#include "other_window.h"
#include "own_window.h"
#include "platform.h"
#include "scratch.h"

namespace {

using win32_test::OtherWindow;
using win32_test::OwnWindow;

// Packs the three bytes as 0xRRGGBB, the form in which the tests write their colours. Rows follow
// each other without padding: in a picture 300 wide, pixel (2, 1) starts at byte (300 + 2) * 3 =
// 906. Nothing checks the range, so x and y must lie inside the picture.
unsigned pixel(const platform::RgbImage& img, int x, int y) {
    const unsigned char* p = img.rgb.data() + (static_cast<std::size_t>(y) * img.width + x) * 3;
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

// Pixels of the rectangle [x0, x1) x [y0, y1) that are not `rgb`.
int others(const platform::RgbImage& img, int x0, int y0, int x1, int y1, unsigned rgb) {
    // An empty rectangle also yields 0, just like a perfect match, so a size check belongs before
    // a comparison with 0.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += pixel(img, x, y) != rgb;
    return n;
}

// Waits until the screen shows `rgb` all over the rectangle: a window's
// drawing reaches the display server a little after it painted.
bool screen_shows(int left, int top, int right, int bottom, unsigned rgb) {
    return win32_test::eventually([&] {
        const auto grab = platform::capture_rect(left, top, right, bottom);
        // A failed grab counts as not shown yet.
        return grab && others(*grab, 0, 0, grab->width, grab->height, rgb) == 0;
    });
}

platform::WindowId id_of(HWND h) { return static_cast<platform::WindowId>(reinterpret_cast<UINT_PTR>(h)); }

// The client area of `h` inside the picture of its outer rectangle.
RECT client_in_picture(HWND h) {
    // The left and top of a client rectangle are 0, so its right and bottom are the width and
    // height. With the outer corner at (100, 100) and the client origin at (108, 131) on the
    // screen, the result starts at (8, 31).
    RECT client{};
    GetClientRect(h, &client);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const platform::WindowRect outer = platform::window_rect(id_of(h));
    return {origin.x - outer.left, origin.y - outer.top, origin.x - outer.left + client.right,
            origin.y - outer.top + client.bottom};
}

TEST(CaptureWindow, CoveredWindowGivesItsOwnPixels) {
    OwnWindow green(RGB(0, 255, 0), 100, 100, 300, 200);
    OtherWindow cover("cover", 0x0000ff, 50, 50, 500, 400);
    ASSERT_TRUE(green.hwnd() && cover.hwnd());
    // The cover spans 50 to 550 by 50 to 450, all of the green window. Without this wait the
    // capture could run while green is still visible, and a plain copy of the screen would pass
    // too.
    ASSERT_TRUE(screen_shows(100, 100, 400, 300, 0x0000ff)) << "covered indeed";

    const auto own = platform::capture_window(id_of(green.hwnd()));
    ASSERT_TRUE(own);
    ASSERT_EQ(own->width, 300);
    ASSERT_EQ(own->height, 200);
    EXPECT_EQ(others(*own, 0, 0, 300, 200, 0x00ff00), 0);
}

TEST(CaptureWindow, AnotherProcessesCoveredWindowIsRightOrNothing) {
    OtherWindow red("red", 0xff0000, 100, 100, 400, 300);
    OtherWindow cover("cover", 0x0000ff, 50, 50, 600, 500);
    ASSERT_TRUE(red.hwnd() && cover.hwnd());
    const auto picture = platform::capture_window(red.id());
    if (win32_test::under_wine()) {
        // Wine's PrintWindow reports success for another process's window
        // but draws nothing: that must not pass for a (black) picture.
        EXPECT_FALSE(picture.has_value());
        return;
    }
    ASSERT_TRUE(picture);
    // This window has a frame, which the system draws in its own colours, so only the client area
    // is compared.
    const RECT client = client_in_picture(red.hwnd());
    EXPECT_EQ(others(*picture, client.left, client.top, client.right, client.bottom, 0xff0000), 0);
}

TEST(CaptureRect, ScreenGrabShowsWindowsAndBlackBeyondTheDesktop) {
    const platform::WindowRect desk = platform::desktop_rect();
    const platform::WindowRect primary = platform::primary_screen();
    ASSERT_GT(desk.width, 0);
    ASSERT_GT(primary.width, 0);
    // Half of it beyond the right edge.
    OwnWindow green(RGB(0, 255, 0), desk.left + desk.width - 100, 100, 200, 100);
    ASSERT_TRUE(green.hwnd());
    ASSERT_TRUE(screen_shows(desk.left + desk.width - 100, 100, desk.left + desk.width, 200, 0x00ff00));
    // The grab starts 50 pixels left of the window and 20 above it. In the picture the window
    // therefore begins at (50, 20), and the desktop ends at x = 150.
    const int left = desk.left + desk.width - 150;
    const auto out = platform::capture_rect(left, 80, left + 300, 220);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 300);
    ASSERT_EQ(out->height, 140);
    EXPECT_EQ(others(*out, 50, 20, 150, 120, 0x00ff00), 0) << "the window's visible half";
    EXPECT_EQ(others(*out, 150, 0, 300, 140, 0x000000), 0) << "beyond the desktop";

    const auto whole = platform::capture_rect(primary.left, primary.top, primary.left + primary.width,
                                              primary.top + primary.height);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, primary.width);
    EXPECT_EQ(whole->height, primary.height);
    // Left equals right here, so there is nothing to picture and no image may come back.
    EXPECT_FALSE(platform::capture_rect(10, 10, 10, 20).has_value()) << "empty";
}

TEST(CaptureRect, RepeatedGrabsOfOtherSizesReuseTheBufferRightly) {
    OwnWindow green(RGB(0, 255, 0), 100, 100, 200, 100);
    OwnWindow red(RGB(255, 0, 0), 300, 100, 200, 100);
    ASSERT_TRUE(green.hwnd() && red.hwnd());
    ASSERT_TRUE(screen_shows(100, 100, 300, 200, 0x00ff00) && screen_shows(300, 100, 500, 200, 0xff0000));
    // One object serves all four grabs, which go from large to small, to narrow and tall, and back
    // to large. Pixels or a row length left over from an earlier grab would show up as wrong
    // colours.
    platform::ScreenCapture capture;
    const struct {
        int left, top, width, height;
        unsigned rgb;
    } grabs[] = {
        {100, 100, 400, 100, 0},  // both: green then red
        {310, 110, 50, 30, 0xff0000},
        {120, 100, 20, 100, 0x00ff00},
        {100, 100, 400, 100, 0},
    };
    for (const auto& g : grabs) {
        const auto out = capture.grab(g.left, g.top, g.width, g.height);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width, g.width);
        ASSERT_EQ(out->height, g.height);
        // Neither window is black, so 0 is free to mark the grabs that span both. Each window is
        // 200 wide, which makes x = 200 the first red column.
        if (g.rgb) {
            EXPECT_EQ(others(*out, 0, 0, g.width, g.height, g.rgb), 0) << g.left << "," << g.top;
        } else {
            EXPECT_EQ(others(*out, 0, 0, 200, 100, 0x00ff00), 0);
            EXPECT_EQ(others(*out, 200, 0, 400, 100, 0xff0000), 0);
        }
    }
}

TEST(CaptureRect, LeftOutWindowsShowWhatLiesBeneath) {
    OwnWindow beneath(RGB(0, 255, 0), 600, 100, 300, 200);
    OwnWindow overlay(RGB(255, 255, 0), 650, 150, 100, 80);
    ASSERT_TRUE(beneath.hwnd() && overlay.hwnd());
    // If the overlay were not on the screen yet, its absence from the pictures below would prove
    // nothing.
    ASSERT_TRUE(screen_shows(650, 150, 750, 230, 0xffff00)) << "the overlay is on the screen";

    const std::vector<platform::WindowId> leave_out{id_of(overlay.hwnd())};
    // capture_rect takes the right and bottom edges while grab takes width and height: 600, 100,
    // 900, 300 here and 600, 100, 300, 200 there are the same area.
    const auto without = platform::capture_rect(600, 100, 900, 300, leave_out);
    ASSERT_TRUE(without);
    EXPECT_EQ(others(*without, 0, 0, 300, 200, 0x00ff00), 0);
    platform::ScreenCapture capture;
    const auto grabbed = capture.grab(600, 100, 300, 200, leave_out);
    ASSERT_TRUE(grabbed);
    EXPECT_EQ(others(*grabbed, 0, 0, 300, 200, 0x00ff00), 0);
}

TEST(DrawingWatch, ReportsNothingButEndsItsWaitOnWake) {
    platform::DrawingWatch watch(0, 0, 100, 100);
    EXPECT_FALSE(watch.ok()) << "callers look by time";
    EXPECT_FALSE(watch.wait(10));
    // The wake has to come from a second thread, as this one is blocked in wait(); the pause lets
    // it get there first.
    std::thread waker([&] {
        Sleep(100);
        watch.wake();
    });
    EXPECT_FALSE(watch.wait(600000));  // returns at the wake, long before
    // The thread uses watch by reference, so it must finish before watch is destroyed; destroying
    // an unjoined std::thread would also end the program.
    waker.join();
}

}  // namespace
