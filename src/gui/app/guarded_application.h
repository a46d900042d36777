#pragma once

#include <QApplication>

// QApplication whose event dispatch never lets an exception end the process:
// whatever a handler throws is reported to the crash log and the event is
// treated as not handled.
class GuardedApplication final : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
