// The real program under a real X server and window manager: started hidden,
// a second start brings its main window on screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <functional>

#include "test_env.h"
#include "x_session.h"

using test_support::ScopedHome;
using test_support::XSession;

TEST(MainWindowOnX, SecondStartBringsTheHiddenWindowForward) {
    ScopedHome home;
    XSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    QProcessEnvironment env = x.environment(home.process_environment());
    env.insert("QT_QPA_PLATFORM", "xcb");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(test_support::built_program("solvara"), {"--silent"});
    const QString socket = home.runtime() + "/solvara-pc-single-instance";
    ASSERT_TRUE(test_support::eventually([&] { return QFile::exists(socket); }));

    // The hand-over is handled in the first instance's event loop, after its
    // start has shown the window or not. A window that comes back from hidden
    // fades in (its opacity property goes from 0 to 1); one already on screen
    // is only raised and never gets that property.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(test_support::built_program("solvara"), QStringList());
    ASSERT_TRUE(second.waitForFinished(8000));
    EXPECT_EQ(second.exitCode(), 0);
    QString window;
    ASSERT_TRUE(test_support::eventually([&] {
        window = x.run("xdotool", {"search", "--onlyvisible", "--name", "^Solvara$"});
        return !window.isEmpty();
    })) << "the first instance shows its window";
    EXPECT_TRUE(test_support::eventually([&] {
        return x.run("xprop", {"-id", window, "_NET_WM_WINDOW_OPACITY"}).contains("4294967295");
    })) << "the window was on screen before the hand-over, though --silent hides it: "
        << x.run("xprop", {"-id", window, "_NET_WM_WINDOW_OPACITY"}).toStdString();

    first.terminate();
    if (!first.waitForFinished(3000)) first.kill();
}
