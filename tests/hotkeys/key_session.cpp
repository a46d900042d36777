/*
 * Runs key presses and connection counts against a private X server and gathers hook reports under
 * a mutex, so a hook may report from its own thread while the test polls.
 */
#include "key_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>

#include "test_env.h"

namespace hotkey_test {


KeySession::KeySession(bool window_manager) : x_(window_manager) {
    if (x_.ok()) home_.set_env("DISPLAY", x_.display());
}

void KeySession::press(const QStringList& keys) const { x_.run("xdotool", QStringList{"key"} + keys); }

int KeySession::clients() const {
    // The probe is itself a client, so counts compare only with other results of this method.
    Display* dpy = XOpenDisplay(x_.display().toUtf8().constData());
    if (!dpy) return -1;
    // Stays -1 when the query fails.
    int count = -1;
    XResClient* list = nullptr;
    XResQueryClients(dpy, &count, &list);
    if (list) XFree(list);
    XCloseDisplay(dpy);
    return count;
}

void Recorder::add(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(s);
}

std::vector<std::string> Recorder::all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void Recorder::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
}

bool Recorder::wait_for(const std::string& last) {
    return test_support::eventually([&] {
        // Searches a copy, so the lock is free between polls and add can get in.
        const auto seen = all();
        return std::find(seen.begin(), seen.end(), last) != seen.end();
    });
}

}  // namespace hotkey_test
