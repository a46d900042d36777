#pragma once
// A window of another process (win32_test_window): a title, one colour over
// its client area, the keys it got written to a file.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform.h"

namespace win32_test {

class OtherWindow final {
public:
    // `rgb` as 0xRRGGBB; `extra` goes after the geometry (--keys FILE, --tool).
    OtherWindow(const std::string& title, unsigned rgb, int x, int y, int width, int height,
                const std::vector<std::string>& extra = {});

    // Null when the program did not show its window.
    HWND hwnd() const { return hwnd_; }
    platform::WindowId id() const { return static_cast<platform::WindowId>(reinterpret_cast<UINT_PTR>(hwnd_)); }

private:
    std::unique_ptr<ChildProcess> process_;
    HWND hwnd_ = nullptr;
};

// Waits up to `timeout_ms` for `done`, looking every 20 ms.
template <typename F>
bool eventually(F done, int timeout_ms = 5000) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(20);
    }
}

}  // namespace win32_test
