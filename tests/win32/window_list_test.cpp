// The window list against windows of another process on Wine's desktop.

#include <gtest/gtest.h>

#include <algorithm>

#include "other_window.h"
#include "own_window.h"
#include "platform.h"

namespace {

using win32_test::OtherWindow;

// The pointer leads into the list and is good only while that vector lives. With a temporary list,
// as some tests pass, the result may only be compared with null.
const platform::WindowInfo* find(const std::vector<platform::WindowInfo>& list, platform::WindowId id) {
    const auto it = std::find_if(list.begin(), list.end(), [id](const auto& w) { return w.id == id; });
    return it == list.end() ? nullptr : &*it;
}

TEST(WindowList, ListsOtherProgramsWindowsWithTitleAndRectangle) {
    // Chinese, blanks to trim and more than 80 code points: titles cross as UTF-8.
    const std::string title = "  答题窗口 " + std::string(90, 'x') + "  ";
    OtherWindow window(title, 0xff0000, 100, 120, 400, 300);
    ASSERT_TRUE(window.hwnd());
    const auto list = platform::list_windows();
    const platform::WindowInfo* info = find(list, window.id());
    ASSERT_NE(info, nullptr);
    // The two leading blanks are trimmed, then 80 code points are kept: four Chinese characters
    // and a blank make 5, which leaves room for 75 of the 90 x.
    EXPECT_EQ(info->title, "答题窗口 " + std::string(75, 'x'));
    EXPECT_EQ(info->w, 400);
    EXPECT_EQ(info->h, 300);
    EXPECT_FALSE(info->min);
    const platform::WindowRect rc = platform::window_rect(window.id());
    EXPECT_EQ((std::vector<int>{rc.left, rc.top, rc.width, rc.height}), (std::vector<int>{100, 120, 400, 300}));
}

TEST(WindowList, LeavesOutWhatNobodyWouldPick) {
    OtherWindow tool("tool window", 0x00ff00, 50, 50, 300, 200, {"--tool"});
    // One pixel short of the least width while the height is ample, so only the width can rule it
    // out; the next window does the same for the height with 79.
    OtherWindow small("small window", 0x00ff00, 60, 60, 99, 200, {"--popup"});
    OtherWindow flat("flat window", 0x00ff00, 70, 70, 300, 79, {"--popup"});
    OtherWindow untitled(" \t ", 0x00ff00, 80, 80, 300, 200);
    OtherWindow kept("kept window", 0x00ff00, 90, 90, 100, 80, {"--popup"});
    win32_test::OwnWindow own(RGB(0, 0, 255), 200, 200, 300, 200);
    // With a title and an ample size, belonging to this process is the only reason left for the
    // window to be missing.
    SetWindowTextW(own.hwnd(), L"our own window");
    for (const OtherWindow* w : {&tool, &small, &flat, &untitled, &kept}) ASSERT_TRUE(w->hwnd());

    const auto list = platform::list_windows();
    EXPECT_EQ(find(list, tool.id()), nullptr) << "tool window";
    EXPECT_EQ(find(list, small.id()), nullptr) << "narrower than 100";
    EXPECT_EQ(find(list, flat.id()), nullptr) << "lower than 80";
    EXPECT_EQ(find(list, untitled.id()), nullptr) << "blank title";
    EXPECT_EQ(find(list, reinterpret_cast<platform::WindowId>(own.hwnd())), nullptr) << "our own process";
    // Also shows that the list is not simply empty, which would satisfy all the checks above.
    EXPECT_NE(find(list, kept.id()), nullptr) << "exactly 100 x 80";

    ShowWindow(kept.hwnd(), SW_HIDE);
    // The window belongs to another process, so the change may take a moment; each try asks for a
    // fresh list.
    EXPECT_TRUE(win32_test::eventually([&] { return !find(platform::list_windows(), kept.id()); })) << "hidden";
}

TEST(WindowList, TopmostFirst) {
    OtherWindow below("below", 0xff0000, 100, 100, 300, 200);
    OtherWindow above("above", 0x0000ff, 150, 150, 300, 200);
    ASSERT_TRUE(below.hwnd() && above.hwnd());
    // Raises the window explicitly instead of relying on the order of creation. The flags make the
    // four zeros count for nothing.
    SetWindowPos(above.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    const auto list = platform::list_windows();
    const auto pos = [&](platform::WindowId id) {
        // A window that is not listed gets list.size(), so a missing `above` cannot pass for the
        // first one.
        return std::find_if(list.begin(), list.end(), [id](const auto& w) { return w.id == id; }) - list.begin();
    };
    EXPECT_LT(pos(above.id()), pos(below.id()));
}

TEST(WindowState, MinimisedIsSeenAndNeverCaptured) {
    OtherWindow window("to minimise", 0xff0000, 100, 100, 300, 200);
    ASSERT_TRUE(window.hwnd());
    // Both answers are checked before minimising, so that the opposite ones below are known to
    // come from the change.
    EXPECT_TRUE(platform::window_on_screen(window.id()));
    EXPECT_FALSE(platform::window_minimised(window.id()));

    ShowWindow(window.hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(win32_test::eventually([&] { return platform::window_minimised(window.id()); }));
    EXPECT_FALSE(platform::window_on_screen(window.id()));
    EXPECT_FALSE(platform::capture_window(window.id()).has_value());
    // Parked at -32000 like every minimised window: not offered in the list.
    EXPECT_EQ(find(platform::list_windows(), window.id()), nullptr);

    ShowWindow(window.hwnd(), SW_RESTORE);
    EXPECT_TRUE(win32_test::eventually([&] { return !platform::window_minimised(window.id()); }));
    EXPECT_TRUE(platform::window_on_screen(window.id()));
}

TEST(WindowState, ClosedWindowGivesEmptyResults) {
    // Only the number is kept, so it can still be asked about after the window's object is gone.
    platform::WindowId id = 0;
    {
        OtherWindow window("short-lived", 0xff0000, 100, 100, 300, 200);
        ASSERT_TRUE(window.hwnd());
        id = window.id();
    }  // the process is ended here
    // Until the handle is dead the window could still answer with its real rectangle.
    ASSERT_TRUE(win32_test::eventually([&] { return !IsWindow(reinterpret_cast<HWND>(id)); }));
    const platform::WindowRect rc = platform::window_rect(id);
    EXPECT_EQ(rc.width, 0);
    EXPECT_EQ(rc.height, 0);
    EXPECT_FALSE(platform::window_minimised(id));
    EXPECT_FALSE(platform::window_on_screen(id));
    EXPECT_FALSE(platform::capture_window(id).has_value());
}

}  // namespace
