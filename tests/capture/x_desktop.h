#pragma once
// A private X desktop for the capture tests, with helper windows shown by
// other processes (test_window) and waits for what the window manager does
// asynchronously.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "capture/capture.h"
#include "test_env.h"
#include "x_session.h"

namespace capture_test {


// A test_window process and the id of its window.
class Helper {
public:
    Helper(const test_support::XSession& x, const QStringList& args);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    platform::WindowId id() const { return id_; }
    // Ends the process; its window goes with it.
    void close();

private:
    QProcess process_;
    platform::WindowId id_ = 0;
};

// Client area of a window as X reports it (xwininfo): the window without
// the frame, in root coordinates.
struct ClientArea {
    int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
public:
    explicit Desktop(bool window_manager = true);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ok() const { return x_.ok(); }
    QString error() const { return x_.error(); }
    const test_support::XSession& x() const { return x_; }

    // Shows a test_window and waits until it is managed: listed, and with a
    // window manager framed. Null when that never happens.
    std::unique_ptr<Helper> show(const QString& title, const QString& text, const QStringList& options = {});

    ClientArea client_area(platform::WindowId id) const;
    QString xdotool(const QStringList& args) const { return x_.run("xdotool", args); }

private:
    void settle();

    test_support::ScopedHome home_;
    test_support::XSession x_;
    bool managed_;
    void* probe_display_ = nullptr;
};

// The record of `id` in the list, or null.
const platform::WindowInfo* find(const std::vector<platform::WindowInfo>& list, platform::WindowId id);

bool listed(platform::WindowId id);

// Sets a property of atoms (a list, which xprop cannot write) on a window.
void set_atoms(platform::WindowId id, const char* property, const std::vector<const char*>& atoms);

// Opens a 300 x 200 window of this very process, titled `title`, through
// its own X connection; closed with the object.
class OwnWindow {
public:
    explicit OwnWindow(const char* title);
    ~OwnWindow();
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    platform::WindowId id() const { return id_; }

private:
    void* dpy_ = nullptr;
    platform::WindowId id_ = 0;
};

}  // namespace capture_test
