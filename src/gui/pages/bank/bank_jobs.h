#pragma once
// File work of the bank page (imports, exports, PDF papers) on a thread of
// its own, so a bank of thousands of questions never freezes the window.
// The outcome comes back on the GUI thread through the event loop. A job
// whose page was closed meanwhile still finishes its file, and the program
// waits for running jobs when it quits, so nothing is left half written.

#include <QObject>
#include <QString>

#include <functional>

namespace bank_jobs {

struct Outcome {
    bool ok = false;
    int count = 0;
    QString text;  // error text, or what the job wants to report
};

// Runs `work` on a new thread and then `done` with its outcome on the
// thread of `context`, unless `context` is gone by then. Call on the GUI
// thread.
void run(QObject* context, std::function<Outcome()> work, std::function<void(const Outcome&)> done);

// Jobs still running.
int running();

// Blocks until every running job has ended (their `done` calls still wait
// in the event loop).
void wait_all();

}  // namespace bank_jobs
