#pragma once
// A window of the test's own process, on a thread of its own that pumps its
// messages (PrintWindow and painting need that while the test waits).

#include <windows.h>

#include <thread>

namespace win32_test {

class OwnWindow final {
public:
    // One colour over the whole window; shown on top at (x, y).
    OwnWindow(COLORREF colour, int x, int y, int width, int height);
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
};

}  // namespace win32_test
