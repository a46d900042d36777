#pragma once
// A private X session for key hook tests: DISPLAY points at it while the
// test runs, xdotool presses keys there, and reports are collected from
// whichever thread makes them.

#include <QStringList>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "test_env.h"
#include "x_session.h"

namespace hotkey_test {


class KeySession {
public:
    explicit KeySession(bool window_manager = true);
    bool ok() const { return x_.ok(); }
    QString error() const { return x_.error(); }
    const test_support::XSession& x() const { return x_; }
    test_support::ScopedHome& home() { return home_; }

    // xdotool key: each key pressed and released in turn, sent through XTEST.
    void press(const QStringList& keys) const;

    // Clients connected to the server now (X-Resource), this test's probe
    // connection included.
    int clients() const;

private:
    test_support::XSession x_;  // before home_: DISPLAY names it
    test_support::ScopedHome home_;
};

// Reports in arrival order.
class Recorder {
public:
    void add(const std::string& s);
    std::vector<std::string> all() const;
    void clear();
    // Waits until `last` has arrived: reports of one hook come in press
    // order, so everything pressed before it is in by then.
    bool wait_for(const std::string& last);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

}  // namespace hotkey_test
