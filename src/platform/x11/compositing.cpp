// A compositing manager announces itself by owning the selection
// _NET_WM_CM_S<screen> (EWMH).

#include <X11/Xlib.h>

#include <string>

#include "platform.h"
#include "x11/x_connection.h"

namespace x11 {

bool compositor_running(Display* dpy) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    return selection != None && XGetSelectionOwner(dpy, selection) != None;
}

}  // namespace x11

namespace platform {

bool compositing_active() {
    x11::Connection x;
    return x && x11::compositor_running(x.dpy());
}

}  // namespace platform
