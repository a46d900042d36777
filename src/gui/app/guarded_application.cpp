/*
 * Wraps Qt's event delivery in a catch-all; argc stays a reference because QApplication keeps
 * using it after construction.
 */
#include "app/guarded_application.h"

#include "crash_log/crash_log.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        crash_log::report_uncaught("QApplication::notify");
        return false;
    }
}
