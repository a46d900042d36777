#pragma once
// A private X server (Xvfb) with a window manager (openbox), started for a
// test and stopped with it, so tests that need a real desktop run anywhere,
// CI's display-less machines included.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace test_support {

class XSession {
public:
    // Starts Xvfb (and openbox when `window_manager`); check ok() afterwards.
    explicit XSession(bool window_manager = true, const QString& screen = "1280x800x24");
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }  // ":N"
    QString error() const { return error_; }

    // `base` with DISPLAY pointing at this server.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // Starts a window program of the tests (test_window and the like) on this
    // server and returns the window id it prints once it has painted; 0 when
    // it printed none within 15 s.
    unsigned long long start_window(QProcess& process, const QString& program, const QStringList& args) const;

    // Runs a command-line X tool (xdotool, xprop…) against this server; its
    // standard output, trimmed. Empty on failure.
    QString run(const QString& program, const QStringList& args, int timeout_ms = 5000) const;

private:
    void start_server(const QString& screen);
    bool start_window_manager();
    static void stop(QProcess* p);

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> xvfb_, wm_;
    QString display_, error_;
};

}  // namespace test_support
