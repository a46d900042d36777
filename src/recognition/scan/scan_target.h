#pragma once
// The capture target as the configuration records it: a screen rectangle
// (`region`), or a window (`src` "window" with `win_hwnd`) with an optional
// area inside it (`win_ratio`, read by the worker at each capture).

#include "json/json.h"
#include "platform.h"

namespace scan {

// Screen pixels: left, top, width, height.
using Region = platform::WindowRect;

// Window mode is in force when src is "window" and win_hwnd is set.
bool window_mode(const Json& cfg);

// The record's `region`; zeros where it has none, values beyond int clamped.
Region region_of(const Json& cfg);

// The chosen window in window mode, else 0.
platform::WindowId window_of(const Json& cfg);

// `r` lies wholly inside `desktop`; true when the desktop is unknown (no
// size).
bool on_desktop(const Region& r, const Region& desktop);

}  // namespace scan
