// A tray host that starts after the program (a panel started later in the
// session, the program autostarted first): the icon appears once the host is
// there, and closing the window then hides it to the tray instead of quitting.
// A private X server without a tray host comes up before the QApplication.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <memory>

#include "config_store/configuration.h"
#include "main_window/main_window.h"
#include "question_bank/question_bank.h"
#include "test_env.h"
#include "test_main.h"
#include "x_session.h"

namespace {

std::unique_ptr<test_support::XSession> desktop;

const bool hooked = test_support::set_main_hooks({
    [] {
        desktop = std::make_unique<test_support::XSession>();
        if (!desktop->ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(desktop->error()));
            return false;
        }
        qputenv("DISPLAY", desktop->display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // A session bus could offer a tray of its own (StatusNotifier).
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        return true;
    },
    [] { qApp->setQuitOnLastWindowClosed(false); },  // as the program's entry does
    [] { desktop.reset(); },
});

}  // namespace

TEST(MainWindowLateTray, TheIconAppearsWhenATrayHostStartsLater) {
    test_support::ScopedHome home;
    ASSERT_TRUE(question_bank::init_db());
    config_store::update([](Json& c) {
        c["close_action"] = "tray";
        c["animations"] = false;
    });
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "a tray host is there already";
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.has_tray());

    QProcess tray_host;
    tray_host.setProcessEnvironment(desktop->environment());
    tray_host.setStandardOutputFile(QProcess::nullDevice());
    tray_host.setStandardErrorFile(QProcess::nullDevice());
    tray_host.start("setpriv", {"--pdeathsig", "TERM", "--", "trayer", "--SetDockType", "true"});
    ASSERT_TRUE(tray_host.waitForStarted(5000));
    EXPECT_TRUE(test_support::eventually([&] { return window.has_tray() && window.tray()->isVisible(); }, 20000))
        << "no tray icon after the tray host started";

    // With the icon there, closing the window keeps the program in the tray.
    window.close();
    EXPECT_TRUE(test_support::eventually([&] { return !window.isVisible(); }));
    EXPECT_TRUE(window.has_tray());
    tray_host.terminate();
    tray_host.waitForFinished(3000);
}
