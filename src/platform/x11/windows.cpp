// The window list and window facts on X11.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>

#include "platform.h"
#include "common/title_text.h"
#include "window_props.h"
#include "x_connection.h"

namespace x11 {

namespace {

constexpr std::size_t kTitleChars = 80;
constexpr int kMinWidth = 100, kMinHeight = 80;
// Programs park windows they keep hidden far off the screen, as Windows does
// with minimised ones at -32000.
constexpr int kParkedLeft = -30000;

bool contains(const std::vector<unsigned long>& v, unsigned long x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// _NET_WM_NAME (UTF-8), else WM_NAME in whatever encoding it declares.
std::string read_title(Display* dpy, const Atoms& atoms, Window w) {
    if (auto name = property8(dpy, w, atoms.net_wm_name, atoms.utf8_string); name && !name->empty()) return *name;
    XTextProperty prop{};
    if (!XGetWMName(dpy, w, &prop) || !prop.value) return {};
    std::string out;
    char** list = nullptr;
    int n = 0;
    if (prop.nitems > 0 && Xutf8TextPropertyToTextList(dpy, &prop, &list, &n) >= Success && list) {
        for (int i = 0; i < n; ++i) out += list[i];
        XFreeStringList(list);
    }
    XFree(prop.value);
    return out;
}

// The process that owns the window: the X-Resource extension knows the PID
// of every local client; _NET_WM_PID, set by the program itself, stands in
// without it. 0 when neither tells.
pid_t owner_pid(Display* dpy, const Atoms& atoms, Window w, bool xres) {
    if (xres) {
        XResClientIdSpec query{w, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        pid_t pid = 0;
        if (XResQueryClientIds(dpy, 1, &query, &count, &ids) == Success) {
            for (long i = 0; i < count; ++i) {
                if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
                    const pid_t p = XResGetClientPid(&ids[i]);
                    if (p > 0) pid = p;
                }
            }
            XResClientIdsDestroy(count, ids);
        }
        if (pid > 0) return pid;
    }
    const auto net_pid = property32(dpy, w, atoms.net_wm_pid, XA_CARDINAL);
    return net_pid && !net_pid->empty() ? static_cast<pid_t>((*net_pid)[0]) : 0;
}

// The first window type the listing knows decides; none means a normal window.
bool is_helper_kind(Display* dpy, const Atoms& atoms, Window w) {
    const auto types = property32(dpy, w, atoms.net_wm_window_type, XA_ATOM);
    if (!types) return false;
    for (unsigned long t : *types) {
        if (contains(atoms.helper_types, t)) return true;
        if (t == atoms.type_normal || t == atoms.type_dialog || t == atoms.type_desktop) return false;
    }
    return false;
}

// The windows to look at, bottom to top, and whether a manager keeps them.
std::vector<Window> candidates(Display* dpy, const Atoms& atoms, bool& managed) {
    const Window root = DefaultRootWindow(dpy);
    managed = window_manager_running(dpy, atoms);
    if (managed) {
        if (auto list = property32(dpy, root, atoms.net_client_list_stacking, XA_WINDOW))
            return std::vector<Window>(list->begin(), list->end());
        return {};
    }
    // Without a manager the clients are the root's own children, mixed with
    // unmapped helper windows of every toolkit.
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, root, &r, &parent, &children, &n) && children) out.assign(children, children + n);
    if (children) XFree(children);
    return out;
}

}  // namespace

std::optional<platform::WindowRect> outer_rect(Display* dpy, const Atoms& atoms, Window w) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, w, attrs.root, 0, 0, &x, &y, &child)) return std::nullopt;
    long left = 0, right = 0, top = 0, bottom = 0;
    if (auto ext = property32(dpy, w, atoms.net_frame_extents, XA_CARDINAL); ext && ext->size() >= 4) {
        left = static_cast<long>((*ext)[0]), right = static_cast<long>((*ext)[1]);
        top = static_cast<long>((*ext)[2]), bottom = static_cast<long>((*ext)[3]);
    }
    const int bw = attrs.border_width;
    platform::WindowRect rc;
    rc.left = x - bw - static_cast<int>(left);
    rc.top = y - bw - static_cast<int>(top);
    rc.width = attrs.width + 2 * bw + static_cast<int>(left + right);
    rc.height = attrs.height + 2 * bw + static_cast<int>(top + bottom);
    return rc;
}

bool is_minimised(Display* dpy, const Atoms& atoms, Window w, bool ewmh_manager) {
    if (ewmh_manager) {
        const auto state = property32(dpy, w, atoms.net_wm_state, XA_ATOM);
        return state && contains(*state, atoms.net_wm_state_hidden);
    }
    constexpr unsigned long kIconicState = 3;
    const auto wm_state = property32(dpy, w, atoms.wm_state, atoms.wm_state);
    return wm_state && !wm_state->empty() && (*wm_state)[0] == kIconicState;
}

}  // namespace x11

namespace platform {

std::vector<WindowInfo> list_windows() {
    std::vector<WindowInfo> out;
    x11::Connection c;
    if (!c) return out;
    Display* dpy = c.dpy();
    const x11::Atoms atoms(dpy);
    bool managed = false;
    std::vector<Window> windows = x11::candidates(dpy, atoms, managed);
    if (!c.sync_ok()) return out;
    std::reverse(windows.begin(), windows.end());  // topmost first

    int event = 0, error = 0;
    const bool xres = XResQueryExtension(dpy, &event, &error);
    const pid_t self = getpid();

    for (Window w : windows) {
        // Any error while looking at one window skips only that window.
        WindowInfo info;
        const bool keep = [&] {
            XWindowAttributes attrs{};
            if (!XGetWindowAttributes(dpy, w, &attrs)) return false;
            info.min = managed && x11::is_minimised(dpy, atoms, w, managed);
            if (managed) {
                // A window on another workspace is unmapped without being
                // minimised: it is not on show.
                if (attrs.map_state == IsUnmapped && !info.min) return false;
            } else if (attrs.map_state != IsViewable || attrs.override_redirect || attrs.width <= 1 ||
                       attrs.height <= 1) {
                return false;
            }
            if (x11::owner_pid(dpy, atoms, w, xres) == self) return false;
            info.title = platform::common::clean_title(x11::read_title(dpy, atoms, w), x11::kTitleChars);
            if (info.title.empty()) return false;
            if (x11::is_helper_kind(dpy, atoms, w)) return false;
            if (auto state = x11::property32(dpy, w, atoms.net_wm_state, XA_ATOM);
                state && x11::contains(*state, atoms.net_wm_state_skip_taskbar))
                return false;
            const auto rc = x11::outer_rect(dpy, atoms, w);
            if (!rc || rc->width < x11::kMinWidth || rc->height < x11::kMinHeight || rc->left <= x11::kParkedLeft)
                return false;
            info.id = w;
            info.w = rc->width;
            info.h = rc->height;
            return true;
        }();
        if (c.sync_ok() && keep) out.push_back(std::move(info));
    }
    return out;
}

WindowRect window_rect(WindowId id) {
    x11::Connection c;
    if (!c || id == 0) return {};
    const x11::Atoms atoms(c.dpy());
    const auto rc = x11::outer_rect(c.dpy(), atoms, static_cast<Window>(id));
    return rc && c.sync_ok() ? *rc : WindowRect{};
}

bool window_minimised(WindowId id) {
    x11::Connection c;
    if (!c || id == 0) return false;
    const x11::Atoms atoms(c.dpy());
    const bool min =
        x11::is_minimised(c.dpy(), atoms, static_cast<Window>(id), x11::window_manager_running(c.dpy(), atoms));
    return c.sync_ok() && min;
}

bool window_on_screen(WindowId id) {
    x11::Connection c;
    if (!c || id == 0) return false;
    const x11::Atoms atoms(c.dpy());
    XWindowAttributes attrs{};
    // Viewable: the window and every ancestor (its frame) are mapped, which
    // a window on another workspace is not.
    const bool shown = XGetWindowAttributes(c.dpy(), static_cast<Window>(id), &attrs) &&
                       attrs.map_state == IsViewable &&
                       !x11::is_minimised(c.dpy(), atoms, static_cast<Window>(id),
                                          x11::window_manager_running(c.dpy(), atoms));
    return c.sync_ok() && shown;
}

WindowRect primary_screen() {
    x11::Connection c;
    if (!c) return {};
    Display* dpy = c.dpy();
    WindowRect whole{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event, &error) || !XRRQueryVersion(dpy, &major, &minor) ||
        (major == 1 && minor < 5))
        return whole;
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, c.root(), True, &n);
    if (!monitors) return whole;
    WindowRect rc = whole;
    for (int i = 0; i < n; ++i) {
        // The marked primary, else the first monitor.
        if (monitors[i].primary || i == 0)
            rc = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        if (monitors[i].primary) break;
    }
    XRRFreeMonitors(monitors);
    return c.sync_ok() && rc.width > 0 && rc.height > 0 ? rc : whole;
}

WindowRect desktop_rect() {
    // The root window grows with the monitors, whatever their layout.
    x11::Connection c;
    if (!c) return {};
    Display* dpy = c.dpy();
    return {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

}  // namespace platform
