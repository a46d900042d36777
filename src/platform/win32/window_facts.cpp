/*
 * Asks Windows about windows at the moment of each call and keeps nothing, so two answers about
 * one window can differ if it changes in between.
 */
#include "win32/window_facts.h"

#include <dwmapi.h>

namespace platform::win32 {

bool cloaked(HWND h) {
    DWORD value = 0;
    return SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_CLOAKED, &value, sizeof value)) && value != 0;
}

std::optional<WindowRect> outer_rect(HWND h) {
    RECT rc{};
    // A failure or an empty rectangle from DWM leads to GetWindowRect, which overwrites rc.
    if (FAILED(DwmGetWindowAttribute(h, DWMWA_EXTENDED_FRAME_BOUNDS, &rc, sizeof rc)) || rc.right <= rc.left ||
        rc.bottom <= rc.top) {
        if (!GetWindowRect(h, &rc)) return std::nullopt;
    }
    return WindowRect{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
}

bool shown(HWND h) { return IsWindow(h) && IsWindowVisible(h) && !IsIconic(h) && !cloaked(h); }

std::vector<HWND> top_level_windows() {
    std::vector<HWND> out;
    // EnumWindows returns after its last callback, so passing the local vector's address is
    // enough.
    EnumWindows(
        [](HWND h, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

}  // namespace platform::win32
