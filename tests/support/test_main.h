#pragma once
// The one main of the test programs (test_main.cpp). It reads GoogleTest's
// flags, makes the environment the tests expect, creates the application
// object of the library the program links, runs every test and leaves:
//   solvara_test_main        QApplication (widgets)
//   solvara_test_main_gui    QGuiApplication (fonts and painting)
//   solvara_test_main_core   QCoreApplication (event loop only)
//   solvara_test_main_plain  no application object
//
// A program that needs more around its application object (a private X
// server before it, a tray host once it exists) registers hooks once, from
// a namespace-scope initialiser in one of its files:
//   const bool hooked = test_support::set_main_hooks({before, with, after});
// No hook runs, and no application object is made, when the program only
// lists its tests.

#include <functional>

namespace test_support {

struct MainHooks {
    // Before the application object. False ends the program with exit code
    // 1; the hook has said why on stderr.
    std::function<bool()> before_application;
    // Once the application object exists, before the first test.
    std::function<void()> with_application;
    // After the last test, once the application object is gone.
    std::function<void()> after_application;
};

bool set_main_hooks(MainHooks hooks);

}  // namespace test_support
