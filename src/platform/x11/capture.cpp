// Pictures of windows and of the screen on X11.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "beneath.h"
#include "pixels.h"
#include "platform.h"
#include "root_grabber.h"
#include "window_props.h"
#include "x_connection.h"

namespace x11 {

namespace {

// How long a redirected window gets to repaint into its new pixmap. Clients
// answer within a millisecond or two, Qt's up to 100 ms after the window was
// just mapped again; a hung one never does, and then what the server copied
// from the screen is the best there is.
constexpr int kRepaintWaitMs = 200;

// Waits for the first damage report of `damage` or the deadline.
void wait_for_damage(Display* dpy, int damage_event, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == damage_event + XDamageNotify) return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// Reads the pixmap of the redirected top-level window `frame` (at frame_x,
// frame_y on the root) over the outer rectangle `rc`.
std::optional<platform::RgbImage> read_frame(Display* dpy, Pixmap pixmap, const XWindowAttributes& frame_attrs,
                                             int frame_x, int frame_y, const platform::WindowRect& rc) {
    // The pixmap holds the frame with its border; cut out the outer
    // rectangle (normally all of it), anything beyond it black.
    const int pw = frame_attrs.width + 2 * frame_attrs.border_width;
    const int ph = frame_attrs.height + 2 * frame_attrs.border_width;
    const int sx = std::max(0, rc.left - frame_x), sy = std::max(0, rc.top - frame_y);
    const int ex = std::min(pw, rc.left + rc.width - frame_x), ey = std::min(ph, rc.top + rc.height - frame_y);
    if (sx >= ex || sy >= ey) return std::nullopt;
    XImage* image = XGetImage(dpy, pixmap, sx, sy, static_cast<unsigned>(ex - sx), static_cast<unsigned>(ey - sy),
                              AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    platform::RgbImage out = black_image(rc.width, rc.height);
    copy_pixels(*image, masks_of(frame_attrs.visual), out, frame_x + sx - rc.left, frame_y + sy - rc.top);
    XDestroyImage(image);
    return out;
}

std::optional<platform::RgbImage> capture_window(Connection& c, Window w) {
    Display* dpy = c.dpy();
    const Atoms atoms(dpy);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w, &attrs) || !c.sync_ok()) return std::nullopt;
    // Unmapped (minimised, on another workspace, withdrawn): no pixels exist.
    if (attrs.map_state != IsViewable || is_minimised(dpy, atoms, w, window_manager_running(dpy, atoms)))
        return std::nullopt;

    int event = 0, error = 0, major = 0, minor = 0;
    if (!XCompositeQueryExtension(dpy, &event, &error) || !XCompositeQueryVersion(dpy, &major, &minor) ||
        (major == 0 && minor < 2))
        return std::nullopt;  // no named pixmaps before 0.2

    // Redirect the frame, so the picture has the title bar and borders and
    // matches the outer rectangle.
    const Window frame = top_level_of(dpy, w);
    const auto rc = outer_rect(dpy, atoms, w);
    XWindowAttributes frame_attrs{};
    int frame_x = 0, frame_y = 0;
    Window child = 0;
    if (!frame || !rc || !XGetWindowAttributes(dpy, frame, &frame_attrs) ||
        !XTranslateCoordinates(dpy, frame, attrs.root, -frame_attrs.border_width, -frame_attrs.border_width,
                               &frame_x, &frame_y, &child) ||
        !c.sync_ok() || rc->width <= 0 || rc->height <= 0)
        return std::nullopt;

    // Right after redirection the new pixmap holds only what was on screen;
    // covered parts appear once the client repaints, which Damage reports.
    int damage_event = 0, damage_error = 0;
    Damage damage = 0;
    if (!compositor_running(dpy) && XDamageQueryExtension(dpy, &damage_event, &damage_error))
        damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    // Automatic only: a compositing manager may hold the one manual redirect.
    XCompositeRedirectWindow(dpy, frame, CompositeRedirectAutomatic);
    const bool redirected = c.sync_ok();
    std::optional<platform::RgbImage> out;
    if (redirected) {
        if (damage) wait_for_damage(dpy, damage_event, kRepaintWaitMs);
        const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, frame);
        if (c.sync_ok()) {
            out = read_frame(dpy, pixmap, frame_attrs, frame_x, frame_y, *rc);
            if (!c.sync_ok()) out.reset();
            XFreePixmap(dpy, pixmap);
        }
        XCompositeUnredirectWindow(dpy, frame, CompositeRedirectAutomatic);
    }
    if (damage) XDamageDestroy(dpy, damage);
    c.sync_ok();  // the window may have gone meanwhile: nothing left to undo
    return out;
}

}  // namespace

}  // namespace x11

namespace platform {

std::optional<RgbImage> capture_window(WindowId id) {
    x11::Connection c;
    if (!c || id == 0) return std::nullopt;
    return x11::capture_window(c, static_cast<Window>(id));
}

std::optional<RgbImage> capture_rect(int left, int top, int right, int bottom,
                                     const std::vector<WindowId>& leave_out) {
    if (right <= left || bottom <= top) return std::nullopt;
    x11::Connection c;
    if (!c) return std::nullopt;
    x11::RootGrabber grabber(c.dpy(), true);
    auto out = grabber.grab(left, top, right - left, bottom - top);
    x11::Redirections redirections(c.dpy());
    if (out) x11::paint_without(c.dpy(), *out, left, top, leave_out, redirections);
    return out;
}

struct ScreenCapture::State {
    Display* dpy;
    x11::RootGrabber grabber;
    x11::Redirections redirections;
    State(Display* d, bool shm) : dpy(d), grabber(d, shm), redirections(d) {}
};

ScreenCapture::ScreenCapture(bool shared_memory) {
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy) state_ = std::make_unique<State>(dpy, shared_memory);
}

ScreenCapture::~ScreenCapture() {
    if (!state_) return;
    Display* dpy = state_->dpy;
    x11::ErrorTrap trap(dpy);
    state_.reset();  // detaches the segment
    XCloseDisplay(dpy);
    trap.closed();
}

std::optional<RgbImage> ScreenCapture::grab(int left, int top, int width, int height,
                                            const std::vector<WindowId>& leave_out) {
    if (!state_) return std::nullopt;
    x11::ErrorTrap trap(state_->dpy);
    auto out = state_->grabber.grab(left, top, width, height);
    if (out) x11::paint_without(state_->dpy, *out, left, top, leave_out, state_->redirections);
    return out;
}

}  // namespace platform
