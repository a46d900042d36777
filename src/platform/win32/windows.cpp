// The window list and window facts on Windows.

#include <windows.h>

#include <string>

#include "common/title_text.h"
#include "platform.h"
#include "win32/wide.h"
#include "win32/window_facts.h"

namespace platform {

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr int kMinWidth = 100, kMinHeight = 80;
// Minimised windows sit at -32000; programs park hidden ones there too.
constexpr int kParkedLeft = -30000;

std::string title_of(HWND h) {
    const int n = GetWindowTextLengthW(h);
    if (n <= 0) return {};
    // The extra character holds the terminator GetWindowTextW writes; the reported length can
    // exceed the real one, so the text is cut to what was copied.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(h, text.data(), n + 1);
    if (got <= 0) return {};
    text.resize(static_cast<std::size_t>(got));
    return common::clean_title(win32::narrow(text), kTitleChars);
}

// The tests in order; the first that fails leaves the window out.
std::optional<WindowInfo> listed(HWND h, DWORD self) {
    if (!IsWindowVisible(h)) return std::nullopt;
    WindowInfo info;
    info.min = IsIconic(h) != FALSE;
    if (win32::cloaked(h)) return std::nullopt;
    DWORD pid = 0;
    // Zero means the window has gone. Our own windows drop out before their title is read, since
    // reading it would send them a message and wait for their thread.
    if (!GetWindowThreadProcessId(h, &pid) || pid == self) return std::nullopt;
    info.title = title_of(h);
    if (info.title.empty()) return std::nullopt;
    if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return std::nullopt;
    const auto rc = win32::outer_rect(h);
    // A monitor left of the primary gives negative positions too: a left of -1920 passes, -32000
    // does not.
    if (!rc || rc->width < kMinWidth || rc->height < kMinHeight || rc->left <= kParkedLeft) return std::nullopt;
    info.id = win32::to_id(h);
    info.w = rc->width;
    info.h = rc->height;
    return info;
}

}  // namespace

std::vector<WindowInfo> list_windows() {
    std::vector<WindowInfo> out;
    const DWORD self = GetCurrentProcessId();
    // Each window is looked at on its own: one that goes meanwhile fails
    // its own tests only.
    for (HWND h : win32::top_level_windows())
        if (auto info = listed(h, self)) out.push_back(std::move(*info));
    return out;
}

WindowRect window_rect(WindowId id) {
    const HWND h = win32::to_hwnd(id);
    // An id of zero, a closed window and a failed query all give the default rectangle, so callers
    // get no separate error.
    if (id == 0 || !IsWindow(h)) return {};
    return win32::outer_rect(h).value_or(WindowRect{});
}

bool window_minimised(WindowId id) {
    const HWND h = win32::to_hwnd(id);
    return id != 0 && IsWindow(h) && IsIconic(h);
}

// The shown test includes IsWindow, so a stale id gives false here.
bool window_on_screen(WindowId id) { return id != 0 && win32::shown(win32::to_hwnd(id)); }

WindowRect primary_screen() {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set beforehand.
    info.cbSize = sizeof info;
    // The primary monitor's top left corner is the origin of the desktop, so this point finds it.
    const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (monitor && GetMonitorInfoW(monitor, &info))
        return {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
                info.rcMonitor.bottom - info.rcMonitor.top};
    return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

WindowRect desktop_rect() {
    // The origin can be negative: with a 1920 wide monitor left of a 2560 wide primary, left is
    // -1920 and the width 4480.
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace platform
