// Main of the tray tests: a private X server with a window manager and a
// tray host comes up before the QApplication, which then talks to it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>

#include <cstring>
#include <memory>

#include "x_session.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    // Test discovery only lists: no server for that.
    std::unique_ptr<test_support::XSession> session;
    std::unique_ptr<QProcess> tray_host;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        session = std::make_unique<test_support::XSession>();
        if (!session->ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(session->error()));
            return 1;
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
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // as the program's entry does
    if (tray_host) {
        QElapsedTimer t;
        t.start();
        while (!QSystemTrayIcon::isSystemTrayAvailable() && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (tray_host) {
        tray_host->terminate();
        tray_host->waitForFinished(3000);
    }
    return result;
}
