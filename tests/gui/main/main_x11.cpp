// Main hooks of the tray tests: a private X server with a window manager and
// a tray host comes up before the QApplication, which then talks to it.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

#include "test_main.h"
#include "x_session.h"

namespace {

std::unique_ptr<test_support::XSession> session;
std::unique_ptr<QProcess> tray_host;

bool start_desktop() {
    session = std::make_unique<test_support::XSession>();
    if (!session->ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(session->error()));
        return false;
    }
    qputenv("DISPLAY", session->display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A session bus could route tray messages away from Qt's own balloon.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    tray_host = std::make_unique<QProcess>();
    tray_host->setProcessEnvironment(session->environment());
    tray_host->setStandardOutputFile(QProcess::nullDevice());
    tray_host->setStandardErrorFile(QProcess::nullDevice());
    tray_host->start("setpriv", {"--pdeathsig", "TERM", "--", "trayer", "--SetDockType", "true"});
    return true;
}

void wait_for_tray() {
    qApp->setQuitOnLastWindowClosed(false);  // as the program's entry does
    QElapsedTimer t;
    t.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void stop_desktop() {
    tray_host->terminate();
    tray_host->waitForFinished(3000);
    tray_host.reset();
    session.reset();
}

const bool hooked = test_support::set_main_hooks({start_desktop, wait_for_tray, stop_desktop});

}  // namespace
