// A compositing manager announces itself by owning the selection
// _NET_WM_CM_S<screen> (EWMH).

#include <X11/Xlib.h>

#include <string>

#include "platform.h"
#include "x11/x_connection.h"

namespace platform {

bool compositing_active() {
    x11::Connection x;
    if (!x) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x.dpy()));
    const Atom selection = XInternAtom(x.dpy(), name.c_str(), False);
    return selection != None && XGetSelectionOwner(x.dpy(), selection) != None;
}

}  // namespace platform
