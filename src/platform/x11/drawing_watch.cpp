// Drawing notices on X11: a Damage object on the root (a rectangle of the
// screen) or on one window, its reports read on a connection of the watch's
// own, and a pipe to end a wait from another thread.

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "beneath.h"
#include "platform.h"
#include "x_connection.h"

namespace platform {

struct DrawingWatch::State {
    Display* dpy = nullptr;
    Damage damage = 0;
    int damage_event = 0;
    bool whole_drawable = false;  // a window: any report counts
    WindowRect area;              // a rectangle of the root
    int pipe_fds[2] = {-1, -1};
    std::atomic<bool> woken{false};

    // `target` 0: the root.
    bool open(Drawable target) {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return false;
        // A trap for each call, never one kept: the window watched may go
        // at any time, and its errors must not reach Xlib's default handler.
        x11::ErrorTrap trap(dpy);
        int error = 0;
        if (!XDamageQueryExtension(dpy, &damage_event, &error)) return false;
        if (target) {
            // Redirected (for the watch's life, undone when its connection
            // closes), a covered window draws into its own pixmap, and that
            // drawing is reported too.
            if (const Window frame = x11::top_level_of(dpy, static_cast<Window>(target)))
                XCompositeRedirectWindow(dpy, frame, CompositeRedirectAutomatic);
            trap.sync_ok();  // a window gone meanwhile fails at the damage below
        }
        damage = XDamageCreate(dpy, target ? target : DefaultRootWindow(dpy), XDamageReportRawRectangles);
        if (!trap.sync_ok()) {
            damage = 0;
            return false;
        }
        return pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0;
    }

    ~State() {
        if (dpy) {
            x11::ErrorTrap trap(dpy);
            if (damage) XDamageDestroy(dpy, damage);
            XCloseDisplay(dpy);
            trap.closed();
        }
        for (const int fd : pipe_fds)
            if (fd >= 0) close(fd);
    }

    bool counts(const XRectangle& r, const std::vector<WindowRect>& ignore) const {
        if (whole_drawable) return true;
        const int x0 = std::max<int>(r.x, area.left), y0 = std::max<int>(r.y, area.top);
        const int x1 = std::min<int>(r.x + r.width, area.left + area.width);
        const int y1 = std::min<int>(r.y + r.height, area.top + area.height);
        if (x0 >= x1 || y0 >= y1) return false;
        // Drawing of our own windows (the overlay hidden and shown around a
        // capture, the status line) is no change of what is watched.
        return std::none_of(ignore.begin(), ignore.end(), [&](const WindowRect& w) {
            return x0 >= w.left && y0 >= w.top && x1 <= w.left + w.width && y1 <= w.top + w.height;
        });
    }
};

DrawingWatch::DrawingWatch(int left, int top, int width, int height) : state_(std::make_unique<State>()) {
    state_->area = {left, top, width, height};
    if (width <= 0 || height <= 0 || !state_->open(0)) state_.reset();
}

DrawingWatch::DrawingWatch(WindowId id) : state_(std::make_unique<State>()) {
    state_->whole_drawable = true;
    if (id == 0 || !state_->open(static_cast<Drawable>(id))) state_.reset();
}

DrawingWatch::~DrawingWatch() = default;

bool DrawingWatch::ok() const { return state_ != nullptr; }

bool DrawingWatch::wait(int timeout_ms, const std::vector<WindowId>& ignore) {
    if (!state_) return false;
    State& s = *state_;
    x11::ErrorTrap trap(s.dpy);
    const std::vector<WindowRect> own = s.whole_drawable ? std::vector<WindowRect>{} : x11::own_rects(s.dpy, ignore);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
    for (;;) {
        bool drawn = false;
        while (XPending(s.dpy)) {
            XEvent ev;
            XNextEvent(s.dpy, &ev);
            if (ev.type == s.damage_event + XDamageNotify &&
                s.counts(reinterpret_cast<const XDamageNotifyEvent&>(ev).area, own))
                drawn = true;
        }
        if (drawn) return true;
        if (s.woken.exchange(false)) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{ConnectionNumber(s.dpy), POLLIN, 0}, {s.pipe_fds[0], POLLIN, 0}};
        poll(fds, 2, static_cast<int>(left.count()));
        if (fds[1].revents & POLLIN) {
            char buf[64];
            while (read(s.pipe_fds[0], buf, sizeof buf) > 0) {
            }
        }
    }
}

void DrawingWatch::wake() {
    if (!state_) return;
    state_->woken.store(true);
    const char byte = 1;
    // Non-blocking: a full pipe already wakes the wait.
    [[maybe_unused]] const auto written = write(state_->pipe_fds[1], &byte, 1);
}

}  // namespace platform
