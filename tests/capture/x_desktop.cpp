/*
 * Runs a private X session for the capture tests and puts windows on it, either from separate
 * test_window processes or from the test process itself. Building a Desktop sets DISPLAY to the
 * new session, and each XOpenDisplay(nullptr) here depends on that, so a Desktop has to exist
 * before set_atoms() or OwnWindow is used. With a window manager, the constructor also waits for
 * it to take a probe window. After that, show() starts a process and polls until its window can be
 * measured and, if managed, is framed.
 */
#include "x_desktop.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

#include "test_env.h"

namespace capture_test {


// An id of 0 means that no window came up; show() turns that into null.
Helper::Helper(const test_support::XSession& x, const QStringList& args) {
    id_ = x.start_window(process_, "test_window", args);
}

Helper::~Helper() { close(); }

void Helper::close() {
    // Lets a test call close() itself and the destructor call it again. A process that ignores
    // terminate() is killed after 3 seconds.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

Desktop::Desktop(bool window_manager) : x_(window_manager), managed_(window_manager) {
    home_.set_env("DISPLAY", x_.display());
    if (x_.ok() && managed_) settle();
}

Desktop::~Desktop() {
    if (probe_display_) XCloseDisplay(static_cast<Display*>(probe_display_));
}

void Desktop::settle() {
    // openbox names itself on the root before it manages windows, and a
    // window mapped in that moment stays unmapped: map a probe until the
    // manager has taken it.
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 120, 100, 0, 0, 0);
    // Window managers set WM_STATE on the windows they manage, so finding it on the probe proves
    // that the manager has taken it.
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    test_support::eventually([&] {
        // Repeated on every try, since an earlier map may have been lost; mapping a window that is
        // already mapped does nothing.
        XMapWindow(dpy, probe);
        XSync(dpy, False);
        QThread::msleep(100);
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, probe, wm_state, 0, 2, False, wm_state, &type, &format, &n, &after, &data);
        if (data) XFree(data);
        // A missing property reads as zero items.
        return n > 0;
    }, 5000);
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    // The connection stays open: a closed one frees its range of ids for the
    // next client, and the manager, still busy forgetting the probe, would
    // take a new window with the same id for it.
    probe_display_ = dpy;
}

std::unique_ptr<Helper> Desktop::show(const QString& title, const QString& text, const QStringList& options) {
    auto helper = std::make_unique<Helper>(x_, QStringList(options) << title << text);
    if (!helper->id()) return nullptr;
    // Framed: the outer rectangle has grown past the client area.
    const bool ready = test_support::eventually([&] {
        const platform::WindowRect rc = platform::window_rect(helper->id());
        const ClientArea c = client_area(helper->id());
        // Unframed, both heights are equal, say 300 and 300; a title bar makes the outer one
        // larger. Without a manager they stay equal, so the comparison is skipped.
        return rc.width > 0 && c.width > 0 && (!managed_ || rc.height > c.height);
    });
    // On a timeout the Helper is destroyed on return, which ends its process.
    return ready ? std::move(helper) : nullptr;
}

ClientArea Desktop::client_area(platform::WindowId id) const {
    const QString info = x_.run("xwininfo", {"-id", QString::number(id)});
    // A label that isn't found gives 0, so a window xwininfo can't read has width 0 and show()
    // keeps polling. The optional minus sign admits windows left of or above the screen.
    const auto number = [&](const char* label) {
        const QRegularExpression re(QString(label) + R"(:\s+(-?\d+))");
        const auto m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

// The result points into `list` and is valid only while that vector lives unchanged. listed() may
// pass a temporary because it only compares the pointer with null.
const platform::WindowInfo* find(const std::vector<platform::WindowInfo>& list, platform::WindowId id) {
    for (const auto& w : list)
        if (w.id == id) return &w;
    return nullptr;
}

bool listed(platform::WindowId id) { return find(capture::list_windows(), id) != nullptr; }

void set_atoms(platform::WindowId id, const char* property, const std::vector<const char*>& atoms) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    std::vector<Atom> values;
    for (const char* name : atoms) values.push_back(XInternAtom(dpy, name, False));
    // Format 32 means an array of C longs to Xlib, even where a long has 64 bits; Atom is an
    // unsigned long, so the vector can be passed as it is. An empty vector leaves the property
    // present with no atoms.
    XChangeProperty(dpy, static_cast<Window>(id), XInternAtom(dpy, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

OwnWindow::OwnWindow(const char* title) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    dpy_ = dpy;
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 300, 200, 0, 0, 0xffffff);
    // XStoreName writes the older WM_NAME, which isn't typed as UTF-8, so the title also goes into
    // _NET_WM_NAME. Both are set before mapping, so the title is there when the window manager
    // first sees the window.
    XStoreName(dpy, w, title);
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    XMapWindow(dpy, w);
    XSync(dpy, False);
    id_ = w;
}

OwnWindow::~OwnWindow() {
    // Closing the connection makes the server destroy the window with it.
    if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
}

}  // namespace capture_test
