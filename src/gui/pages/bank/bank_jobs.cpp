#include "pages/bank/bank_jobs.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <set>

#include "crash_log/crash_log.h"

namespace bank_jobs {

namespace {

// Touched on the GUI thread only.
std::set<QThread*>& threads() {
    static std::set<QThread*> all;
    return all;
}

void wait_on_quit() {
    static bool connected = false;
    if (connected || !QCoreApplication::instance()) return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { wait_all(); });
}

}  // namespace

void run(QObject* context, std::function<Outcome()> work, std::function<void(const Outcome&)> done) {
    wait_on_quit();
    auto outcome = std::make_shared<Outcome>();
    QThread* thread = QThread::create([work = std::move(work), outcome] {
        try {
            *outcome = work();
        } catch (...) {
            crash_log::report_uncaught("bank_jobs");
            *outcome = {false, 0, QStringLiteral("程序内部出错，详情见 error.log")};
        }
    });
    threads().insert(thread);
    // finished is emitted on the job's thread and queued to the GUI thread;
    // a context deleted first takes its pending call with it.
    QObject::connect(thread, &QThread::finished, context, [outcome, done = std::move(done)] { done(*outcome); });
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        threads().erase(thread);
        thread->deleteLater();
    });
    thread->start();
}

int running() {
    int n = 0;
    for (QThread* t : threads()) n += t->isRunning() ? 1 : 0;
    return n;
}

void wait_all() {
    for (QThread* t : threads()) t->wait();
}

}  // namespace bank_jobs
