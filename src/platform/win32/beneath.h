#pragma once
// Screen pictures without some of the program's own top-level windows: where
// they cover the picture, the other windows are drawn from their own pixels
// (PrintWindow), bottom to top, over black. So nothing of the program's
// interface is ever read as a question, and the windows stay visible to
// every other screen reader and recorder.

#include <windows.h>

#include <optional>
#include <vector>

#include "platform.h"

namespace platform::win32 {

// The window's own pixels over its outer rectangle; nullopt when it draws
// nothing into the picture (PrintWindow can claim success without drawing:
// Wine does so for another process's window).
std::optional<RgbImage> print_window(HWND h);

// Repaints the parts of `out` — the screen's pixels from (left, top) — that
// the shown top-level windows of `leave_out` cover.
void paint_without(RgbImage& out, int left, int top, const std::vector<WindowId>& leave_out);

}  // namespace platform::win32
