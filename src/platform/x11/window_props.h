#pragma once
// Facts about one window shared by the listing and the capture. Callers run
// them inside a Connection and check sync_ok() afterwards.

#include <optional>

#include "platform.h"
#include "x_connection.h"

namespace x11 {

// The outer rectangle in root coordinates: the window's origin moved to the
// root, grown by its border and by the frame the window manager announces
// (_NET_FRAME_EXTENTS). nullopt when the window cannot be read.
std::optional<platform::WindowRect> outer_rect(Display* dpy, const Atoms& atoms, Window w);

// Minimised. Under a window manager of the EWMH rules that is
// _NET_WM_STATE_HIDDEN: such managers (openbox) also give windows on other
// workspaces the ICCCM iconic state, which alone counts only under older
// managers.
bool is_minimised(Display* dpy, const Atoms& atoms, Window w, bool ewmh_manager);

}  // namespace x11
