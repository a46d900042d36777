// The keyboard hook sees function keys pressed anywhere and passes every key
// on: the focused window (another process) still gets them.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "other_window.h"
#include "platform.h"
#include "scratch.h"

namespace {

using win32_test::OtherWindow;

void press(WORD vk) {
    INPUT in[2]{};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wVk = vk;
    in[1] = in[0];
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

struct Seen {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> keys;

    void add(const std::string& key) {
        std::lock_guard<std::mutex> lock(m);
        keys.push_back(key);
        changed.notify_all();
    }
    // What was seen once there are `n` keys, or after `ms`.
    std::vector<std::string> wait_for(std::size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m);
        changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return keys.size() >= n; });
        return keys;
    }
};

// The virtual keys the window wrote down, one a line.
std::string window_keys(const std::string& file) { return win32_test::read_all(file); }

TEST(KeyHook, SeesFunctionKeysAndTheFocusedWindowStillGetsThem) {
    win32_test::ScratchDir dir;
    const std::string keys = dir / "keys.txt";
    OtherWindow window("typing target", 0xffffff, 100, 100, 300, 200, {"--keys", keys});
    ASSERT_TRUE(window.hwnd());
    ASSERT_TRUE(win32_test::eventually([&] {
        SetForegroundWindow(window.hwnd());
        return GetForegroundWindow() == window.hwnd();
    }));

    Seen seen;
    platform::KeyHook hook;
    ASSERT_EQ(hook.start([&](const std::string& key) { seen.add(key); }), platform::Result(true, "ok"));
    EXPECT_TRUE(hook.running());
    press(VK_F7);
    press('A');  // not reported, still typed
    press(VK_F12);
    EXPECT_EQ(seen.wait_for(2), (std::vector<std::string>{"f7", "f12"}));
    EXPECT_TRUE(win32_test::eventually([&] { return window_keys(keys) == "118\n65\n123\n"; }))
        << window_keys(keys);

    // Stopped, it reports nothing more; the window gets the key all the same.
    hook.stop();
    EXPECT_FALSE(hook.running());
    press(VK_F8);
    EXPECT_TRUE(win32_test::eventually([&] { return window_keys(keys) == "118\n65\n123\n119\n"; }))
        << window_keys(keys);
    EXPECT_EQ(seen.wait_for(3, 500).size(), 2u);
}

TEST(KeyHook, RestartsWithoutDoubleReports) {
    Seen seen;
    platform::KeyHook hook;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(hook.start([&](const std::string& key) { seen.add(key); }).first);
    press(VK_F9);
    EXPECT_EQ(seen.wait_for(1), std::vector<std::string>{"f9"});
    EXPECT_EQ(seen.wait_for(2, 500).size(), 1u) << "one hook, one report";
    EXPECT_FALSE(hook.start(nullptr).first);
    EXPECT_FALSE(hook.running());
}

}  // namespace
