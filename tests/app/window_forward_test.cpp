// The real program under a real X server and window manager: started hidden,
// a second start brings its main window on screen.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <functional>

#include "test_env.h"
#include "x_session.h"

using test_support::ScopedHome;
using test_support::XSession;

namespace {


}  // namespace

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
    auto visible = [&] { return !x.run("xdotool", {"search", "--onlyvisible", "--name", "^Solvara$"}).isEmpty(); };
    QThread::msleep(300);
    EXPECT_FALSE(visible()) << "--silent keeps the window hidden";

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(test_support::built_program("solvara"), QStringList());
    ASSERT_TRUE(second.waitForFinished(8000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(test_support::eventually(visible)) << "the first instance shows its window";

    first.terminate();
    if (!first.waitForFinished(3000)) first.kill();
}
