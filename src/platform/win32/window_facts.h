#pragma once
// Facts about one top-level window, shared by the listing and the capture.

#include <windows.h>

#include <optional>
#include <vector>

#include "platform.h"

namespace platform::win32 {

inline HWND to_hwnd(WindowId id) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)); }
inline WindowId to_id(HWND h) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h)); }

// Hidden by the system while it looks shown: on another virtual desktop, a
// suspended store app. False where DWM cannot tell.
bool cloaked(HWND h);

// The outer rectangle as the user sees it: DWM's frame bounds (without the
// invisible resize borders of Windows 10 and later), else GetWindowRect.
std::optional<WindowRect> outer_rect(HWND h);

// Visible, not minimised, not cloaked: its pixels are on the screen.
bool shown(HWND h);

// Every top-level window, topmost first (EnumWindows order).
std::vector<HWND> top_level_windows();

}  // namespace platform::win32
