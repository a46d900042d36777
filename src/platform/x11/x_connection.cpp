#include "x_connection.h"

#include <X11/Xatom.h>

#include <atomic>
#include <mutex>

namespace x11 {

namespace {

// Traps of this thread, innermost first. One display is used by one thread
// only, so its errors arrive on the thread that owns its trap.
thread_local ErrorTrap* t_innermost = nullptr;

// The handler that was installed before ours (Xlib's default, or the one of
// Qt's connection), for errors of displays that are not ours.
std::atomic<XErrorHandler> g_previous{nullptr};
std::mutex g_install_mutex;

void install_handler() {
    // Someone (Qt opening its own Xlib display) may have replaced ours since
    // the last call: put it back and keep theirs for their displays.
    std::lock_guard<std::mutex> lock(g_install_mutex);
    XErrorHandler before = XSetErrorHandler(on_x_error);
    if (before != on_x_error) g_previous.store(before);
}

}  // namespace

int on_x_error(Display* dpy, XErrorEvent* event) {
    for (ErrorTrap* t = t_innermost; t; t = t->outer_) {
        if (t->dpy_ == dpy) {
            if (!t->error_) t->error_ = event->error_code ? event->error_code : -1;
            return 0;
        }
    }
    XErrorHandler previous = g_previous.load();
    return previous ? previous(dpy, event) : 0;
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), outer_(t_innermost) {
    install_handler();
    t_innermost = this;
}

ErrorTrap::~ErrorTrap() {
    if (dpy_) XSync(dpy_, False);
    t_innermost = outer_;
}

bool ErrorTrap::sync_ok() {
    if (!dpy_) return false;
    XSync(dpy_, False);
    const bool ok = error_ == 0;
    error_ = 0;
    return ok;
}

Connection::Connection() : dpy_(XOpenDisplay(nullptr)), trap_(dpy_) {}

Connection::~Connection() {
    if (!dpy_) return;
    XCloseDisplay(dpy_);
    trap_.closed();
}

Atoms::Atoms(Display* dpy) {
    const char* names[] = {
        "_NET_CLIENT_LIST_STACKING", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID",
        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE",
        "_NET_FRAME_EXTENTS", "WM_STATE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
        "_NET_WM_WINDOW_TYPE_DESKTOP",
        // helper kinds
        "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};
    constexpr int count = sizeof(names) / sizeof(names[0]);
    constexpr int first_helper = 14;
    Atom atoms[count] = {};
    XInternAtoms(dpy, const_cast<char**>(names), count, False, atoms);
    Atom* a = atoms;
    for (Atom* field : {&net_client_list_stacking, &net_supporting_wm_check, &net_wm_name, &utf8_string,
                        &net_wm_pid, &net_wm_state, &net_wm_state_hidden, &net_wm_state_skip_taskbar,
                        &net_wm_window_type, &net_frame_extents, &wm_state, &type_normal, &type_dialog,
                        &type_desktop})
        *field = *a++;
    helper_types.assign(atoms + first_helper, atoms + count);
}

namespace {

// One property read: the raw data (freed when it goes) when the call worked,
// with its type, format and item count.
struct PropertyData {
    bool ok = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;

    PropertyData(Display* dpy, Window w, Atom prop, Atom wanted) {
        unsigned long after = 0;
        ok = XGetWindowProperty(dpy, w, prop, 0, 1L << 16, False, wanted, &type, &format, &count, &after, &data) ==
             Success;
    }
    ~PropertyData() {
        if (data) XFree(data);
    }
    PropertyData(const PropertyData&) = delete;
    PropertyData& operator=(const PropertyData&) = delete;

    bool holds(Atom wanted, int wanted_format) const { return data && type == wanted && format == wanted_format; }
};

}  // namespace

std::optional<std::vector<unsigned long>> property32(Display* dpy, Window w, Atom prop, Atom type) {
    const PropertyData p(dpy, w, prop, type);
    if (!p.ok) return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    // Xlib hands format-32 data over as longs, whatever their size.
    if (p.holds(type, 32)) {
        const auto* values = reinterpret_cast<const unsigned long*>(p.data);
        out.emplace(values, values + p.count);
    }
    return out;
}

std::optional<std::string> property8(Display* dpy, Window w, Atom prop, Atom type) {
    const PropertyData p(dpy, w, prop, type);
    if (!p.ok) return std::nullopt;
    std::optional<std::string> out;
    if (p.holds(type, 8)) out.emplace(reinterpret_cast<const char*>(p.data), p.count);
    return out;
}

bool window_manager_running(Display* dpy, const Atoms& atoms) {
    // EWMH: the root names a child window of the manager, and that window
    // names itself; it disappears with the manager.
    const auto check = property32(dpy, DefaultRootWindow(dpy), atoms.net_supporting_wm_check, XA_WINDOW);
    if (!check || check->empty()) return false;
    const auto self = property32(dpy, (*check)[0], atoms.net_supporting_wm_check, XA_WINDOW);
    return self && !self->empty() && (*self)[0] == (*check)[0];
}

Window top_level_of(Display* dpy, Window w) {
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return 0;
}

}  // namespace x11
