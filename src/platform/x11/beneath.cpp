#include "beneath.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "pixels.h"
#include "x_connection.h"

namespace x11 {

namespace {

// Clients repaint within a few milliseconds of being redirected; one that
// does not within this time is hung or was never covered.
constexpr int kRepaintWaitMs = 300;
// The pause after the last piece of a repaint that ends the wait.
constexpr int kQuietMs = 40;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

Box intersect(const Box& a, const Box& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A child of the root on show, with its border, in root coordinates.
struct Shown {
    Window id = 0;
    Box box;
    Visual* visual = nullptr;
};

std::optional<Shown> shown_child(Display* dpy, ErrorTrap& trap, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || !trap.sync_ok()) return std::nullopt;
    if (a.map_state != IsViewable || a.c_class != InputOutput) return std::nullopt;
    return Shown{w, {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width}, a.visual};
}

// The client a window manager framed in `frame` (the frame itself without
// a manager): its repaint is the one that matters.
Window client_in(Display* dpy, Atom wm_state, Window frame, int depth = 0) {
    if (property32(dpy, frame, wm_state, wm_state)) return frame;
    if (depth == 3) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, frame, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = client_in(dpy, wm_state, children[i], depth + 1);
    if (children) XFree(children);
    return found;
}

// The root's child holding `w` when `w` is a window of its own on the
// desktop: the child itself, or the frame of a client the manager framed.
Window own_top_level(Display* dpy, Atom wm_state, Window w) {
    const Window top = top_level_of(dpy, w);
    if (!top || top == w) return top;
    return property32(dpy, w, wm_state, wm_state) ? top : 0;
}

// The top-level windows holding `ids` that count as ours, each with its
// rectangle when it is on show.
struct OwnTopLevel {
    Window id = 0;
    std::optional<Box> box;
};
std::vector<OwnTopLevel> own_top_levels(Display* dpy, ErrorTrap& trap, const std::vector<platform::WindowId>& ids) {
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    std::vector<OwnTopLevel> out;
    for (const platform::WindowId id : ids) {
        const Window top_level = own_top_level(dpy, wm_state, static_cast<Window>(id));
        if (!trap.sync_ok() || !top_level) continue;
        const auto shown = shown_child(dpy, trap, top_level);
        out.push_back({top_level, shown ? std::optional<Box>(shown->box) : std::nullopt});
    }
    return out;
}

// Where no window is left, the desktop's wallpaper (as wallpaper setters
// publish it), else black.
void paint_background(Display* dpy, ErrorTrap& trap, platform::RgbImage& out, int left, int top, const Box& patch) {
    const Atom prop = XInternAtom(dpy, "_XROOTPMAP_ID", True);
    const auto pixmap = prop != None ? property32(dpy, DefaultRootWindow(dpy), prop, XA_PIXMAP) : std::nullopt;
    if (pixmap && !pixmap->empty() && (*pixmap)[0]) {
        XImage* image = XGetImage(dpy, static_cast<Pixmap>((*pixmap)[0]), patch.x, patch.y,
                                  static_cast<unsigned>(patch.w), static_cast<unsigned>(patch.h), AllPlanes, ZPixmap);
        const bool ok = trap.sync_ok() && image;
        if (ok) copy_pixels(*image, masks_of(DefaultVisual(dpy, DefaultScreen(dpy))), out, patch.x - left, patch.y - top);
        if (image) XDestroyImage(image);
        if (ok) return;
    }
    for (int y = patch.y - top; y < patch.y - top + patch.h; ++y) {
        unsigned char* row = out.rgb.data() + (static_cast<std::size_t>(y) * out.width + (patch.x - left)) * 3;
        std::fill(row, row + static_cast<std::size_t>(patch.w) * 3, 0);
    }
}

void paint_window(Display* dpy, ErrorTrap& trap, platform::RgbImage& out, int left, int top, const Shown& window,
                  const std::vector<Box>& patches) {
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window.id);
    if (!trap.sync_ok()) return;
    const ChannelMasks masks = masks_of(window.visual);
    for (const Box& patch : patches) {
        const Box part = intersect(patch, window.box);
        if (part.empty()) continue;
        XImage* image = XGetImage(dpy, pixmap, part.x - window.box.x, part.y - window.box.y,
                                  static_cast<unsigned>(part.w), static_cast<unsigned>(part.h), AllPlanes, ZPixmap);
        if (trap.sync_ok() && image) copy_pixels(*image, masks, out, part.x - left, part.y - top);
        if (image) XDestroyImage(image);
    }
    XFreePixmap(dpy, pixmap);
    trap.sync_ok();
}

}  // namespace

void Redirections::hold(const std::vector<Window>& frames) {
    ErrorTrap trap(dpy_);
    int damage_event = 0, damage_error = 0;
    // A compositing manager keeps every window's pixmap current already.
    const bool wait = !compositor_running(dpy_) && XDamageQueryExtension(dpy_, &damage_event, &damage_error);
    std::vector<Damage> damages;
    const Atom wm_state = XInternAtom(dpy_, "WM_STATE", False);
    for (const Window w : frames) {
        if (held_.count(w)) continue;
        // Before redirecting: the repaint that follows is what we wait for,
        // the client's (a window manager redraws its frame sooner).
        if (wait) {
            const Window client = client_in(dpy_, wm_state, w);
            damages.push_back(XDamageCreate(dpy_, client ? client : w, XDamageReportRawRectangles));
        }
        // Automatic only: a compositing manager may hold the one manual redirect.
        XCompositeRedirectWindow(dpy_, w, CompositeRedirectAutomatic);
        if (trap.sync_ok()) held_.insert(w);
    }
    if (damages.empty()) return;
    // A repaint comes in pieces (the server clears, the client draws, the
    // manager its frame): wait until every window has been drawn to and
    // then all has been quiet for a moment.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kRepaintWaitMs);
    std::set<Damage> drawn;
    auto last = Clock::now();
    for (;;) {
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type != damage_event + XDamageNotify) continue;
            drawn.insert(reinterpret_cast<const XDamageNotifyEvent&>(ev).damage);
            last = Clock::now();
        }
        const bool all_drawn = drawn.size() >= damages.size();
        const auto until = all_drawn ? std::min(deadline, last + std::chrono::milliseconds(kQuietMs)) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    for (const Damage d : damages) XDamageDestroy(dpy_, d);
    trap.sync_ok();
}

void Redirections::keep_only(const std::vector<Window>& alive) {
    for (auto it = held_.begin(); it != held_.end();)
        it = std::find(alive.begin(), alive.end(), *it) == alive.end() ? held_.erase(it) : std::next(it);
}

std::vector<platform::WindowRect> own_rects(Display* dpy, const std::vector<platform::WindowId>& ids) {
    ErrorTrap trap(dpy);
    std::vector<platform::WindowRect> out;
    for (const OwnTopLevel& w : own_top_levels(dpy, trap, ids))
        if (w.box) out.push_back({w.box->x, w.box->y, w.box->w, w.box->h});
    return out;
}

void paint_without(Display* dpy, platform::RgbImage& out, int left, int top,
                   const std::vector<platform::WindowId>& leave_out, Redirections& redirections) {
    if (leave_out.empty() || out.width <= 0 || out.height <= 0) return;
    ErrorTrap trap(dpy);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(dpy, &event, &error) || !XCompositeQueryVersion(dpy, &major, &minor) ||
        (major == 0 && minor < 2))
        return;  // no named pixmaps: the picture stays as the screen shows it

    const Box picture{left, top, out.width, out.height};
    std::vector<Window> own;
    std::vector<Box> patches;
    for (const OwnTopLevel& w : own_top_levels(dpy, trap, leave_out)) {
        own.push_back(w.id);
        const Box patch = w.box ? intersect(*w.box, picture) : Box{};
        if (!patch.empty()) patches.push_back(patch);
    }
    if (patches.empty()) return;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n) || !trap.sync_ok()) {
        if (children) XFree(children);
        return;
    }
    const std::vector<Window> stacking(children, children + n);  // bottom to top
    if (children) XFree(children);
    redirections.keep_only(stacking);

    std::vector<Shown> others;
    for (const Window w : stacking) {
        if (std::find(own.begin(), own.end(), w) != own.end()) continue;
        const auto shown = shown_child(dpy, trap, w);
        if (!shown) continue;
        const bool covers = std::any_of(patches.begin(), patches.end(),
                                        [&](const Box& p) { return !intersect(p, shown->box).empty(); });
        if (covers) others.push_back(*shown);
    }
    std::vector<Window> frames;
    for (const Shown& s : others) frames.push_back(s.id);
    redirections.hold(frames);

    for (const Box& patch : patches) paint_background(dpy, trap, out, left, top, patch);
    for (const Shown& s : others) paint_window(dpy, trap, out, left, top, s, patches);
}

}  // namespace x11
