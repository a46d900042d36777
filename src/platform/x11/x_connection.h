#pragma once
// A display connection that lives for one call on one thread, with every X
// error on it caught instead of reaching Xlib's default handler (which ends
// the process). Windows of other programs come and go at any moment, so
// BadWindow and BadMatch are ordinary outcomes here.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

namespace x11 {

int on_x_error(Display* dpy, XErrorEvent* event);

// Catches the errors of one display on the calling thread from construction
// to destruction. XSetErrorHandler is process-wide, so the handler looks up
// the display among the traps of its thread and passes anything else on to
// whichever handler was there before.
class ErrorTrap final {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to have handled every request so far; true when
    // none of them failed since the last check. Clears the record.
    bool sync_ok();

    // The display was closed (XCloseDisplay syncs, so its errors came in
    // already): nothing left to wait for.
    void closed() { dpy_ = nullptr; }

private:
    friend int on_x_error(Display*, XErrorEvent*);
    Display* dpy_;
    int error_ = 0;
    ErrorTrap* outer_;
};

// XOpenDisplay($DISPLAY) with a trap; closed (errors still caught) when it ends.
class Connection final {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return dpy_ != nullptr; }
    Display* dpy() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }
    bool sync_ok() { return trap_.sync_ok(); }

private:
    Display* dpy_;
    ErrorTrap trap_;  // after dpy_: still catching while the destructor closes it
};

// The atoms this backend reads, fetched in one round trip.
struct Atoms {
    explicit Atoms(Display* dpy);
    Atom net_client_list_stacking, net_supporting_wm_check, net_wm_name, utf8_string, net_wm_pid, net_wm_state,
        net_wm_state_hidden, net_wm_state_skip_taskbar, net_wm_window_type, net_frame_extents, wm_state;
    // Kinds of helper windows a user never picks: toolbars, utilities, docks,
    // menus, splash screens, notifications and other popups.
    std::vector<Atom> helper_types;
    Atom type_normal, type_dialog, type_desktop;
};

// A property of format 32 as integers (atoms, windows, cardinals); nullopt
// when missing, of another format or unreadable.
std::optional<std::vector<unsigned long>> property32(Display* dpy, Window w, Atom prop, Atom type);

// A property of format 8 as bytes; nullopt when missing or unreadable.
std::optional<std::string> property8(Display* dpy, Window w, Atom prop, Atom type);

// True when a window manager that follows the EWMH rules runs now (a client
// list left behind by one that ended does not count).
bool window_manager_running(Display* dpy, const Atoms& atoms);

// True when a compositing manager runs: it keeps every window redirected,
// so their pixmaps are current and nothing repaints when we redirect again.
bool compositor_running(Display* dpy);

// The window's ancestor that is a child of the root (the frame a window
// manager put around it, or the window itself); 0 when it is gone.
Window top_level_of(Display* dpy, Window w);

}  // namespace x11
