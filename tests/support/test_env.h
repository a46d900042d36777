#pragma once
// Every test runs against its own private home: APPDATA, HOME and the XDG
// folders point into a fresh temporary folder, so nothing touches the real
// user's files, and the old values come back afterwards.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace test_support {

class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString root() const { return dir_.path(); }
    QString appdata() const { return root() + "/appdata"; }
    QString home() const { return root() + "/home"; }
    QString config_home() const { return root() + "/config"; }
    QString data_home() const { return root() + "/data"; }
    QString runtime() const { return root() + "/run"; }

    // Environment for a child process that should live in this home.
    QProcessEnvironment process_environment() const;

    // Sets (or with a null value, unsets) a variable until this home ends.
    void set_env(const char* name, const QString& value);

private:

    QTemporaryDir dir_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Polls `done` until it holds or `timeout_ms` passes, handling the Qt events
// of this thread meanwhile (queued signals, timers) when an application
// object exists. True when it held.
bool eventually(const std::function<bool()>& done, int timeout_ms = 10000);

// Path of a program built next to the test executables.
QString built_program(const QString& name);

// Whole file as text; empty when unreadable.
QString read_text(const QString& path);
void write_text(const QString& path, const QString& text);

}  // namespace test_support
