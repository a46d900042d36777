#include "test_main.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <utility>

// SOLVARA_TEST_APP: 0 none, 1 QCoreApplication, 2 QGuiApplication, 3 QApplication.
#if SOLVARA_TEST_APP == 3
#include <QApplication>
using Application = QApplication;
#elif SOLVARA_TEST_APP == 2
#include <QGuiApplication>
using Application = QGuiApplication;
#elif SOLVARA_TEST_APP == 1
#include <QCoreApplication>
using Application = QCoreApplication;
#else
struct Application {
    Application(int&, char**) {}
};
#endif

namespace test_support {

namespace {

MainHooks& hooks() {
    static MainHooks registered;
    return registered;
}

}  // namespace

bool set_main_hooks(MainHooks h) {
    hooks() = std::move(h);
    return true;
}

}  // namespace test_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists: no application object, hooks or display
    // for that (and nothing for a leak check to find at its end).
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    // Run by hand, outside ctest's environment, a test still needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A session bus that does not exist: the real desktop (its colour scheme,
    // notifications, tray services) never leaks into a test or into the
    // programs a test starts.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/solvara-test-bus");

    const test_support::MainHooks& h = test_support::hooks();
    if (h.before_application && !h.before_application()) return 1;
    int result = 0;
    {
        Application app(argc, argv);
        if (h.with_application) h.with_application();
        result = RUN_ALL_TESTS();
    }
    if (h.after_application) h.after_application();
    return result;
}
