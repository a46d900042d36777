#include "jobs/jobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <map>

#include "crash_log/crash_log.h"

namespace jobs {

namespace detail {

struct State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> running{true};
    // Lives on the GUI thread until the job's thread has finished, so work
    // can post to it at any time; what it delivers checks `context` there.
    QObject* relay = nullptr;
    QPointer<QObject> context;  // touched on the relay's thread only
};

}  // namespace detail

namespace {

// Touched on the GUI thread only.
std::map<QThread*, std::function<void()>>& registry() {
    static std::map<QThread*, std::function<void()>> all;
    return all;
}

void wait_on_quit() {
    static bool connected = false;
    if (connected || !QCoreApplication::instance()) return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        cancel_all();
        wait_all();
    });
}

void enrol(QThread* thread, std::function<void()> cancel) {
    wait_on_quit();
    registry()[thread] = std::move(cancel);
    // finished comes from the thread itself and is queued to the GUI thread.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        registry().erase(thread);
        thread->deleteLater();
    });
}

}  // namespace

bool Token::cancelled() const { return state_->cancelled.load(); }

void Token::post(std::function<void()> fn) const {
    if (state_->cancelled.load()) return;
    const auto state = state_;
    QMetaObject::invokeMethod(
        state->relay,
        [state, fn = std::move(fn)] {
            if (state->context && !state->cancelled.load()) fn();
        },
        Qt::QueuedConnection);
}

void Job::cancel() const {
    if (state_) state_->cancelled.store(true);
}

bool Job::running() const { return state_ && state_->running.load(); }

namespace detail {

Job start(QObject* context, std::function<void(const Token&)> body, std::function<void()> finished) {
    auto state = std::make_shared<State>();
    state->context = context;
    state->relay = new QObject;
    QThread* thread = QThread::create([state, body = std::move(body)] {
        crash_log::guarded("jobs", [&] { body(Token(state)); });
        state->running.store(false);
    });
    thread->setObjectName(QStringLiteral("job"));
    enrol(thread, [state] { state->cancelled.store(true); });
    // Queued behind everything the work posted; a context deleted first
    // takes this call with it.
    QObject::connect(thread, &QThread::finished, context, [state, finished = std::move(finished)] {
        if (!state->cancelled.load() && finished) finished();
    });
    QObject::connect(thread, &QThread::finished, state->relay, &QObject::deleteLater);
    thread->start();
    return Job(state);
}

}  // namespace detail

void adopt(QThread* thread, std::function<void()> cancel) { enrol(thread, std::move(cancel)); }

void cancel_all() {
    for (const auto& [thread, cancel] : registry())
        if (cancel) cancel();
}

void wait_all() {
    for (const auto& [thread, cancel] : registry()) thread->wait();
}

int running() {
    int n = 0;
    for (const auto& [thread, cancel] : registry()) n += thread->isRunning() ? 1 : 0;
    return n;
}

}  // namespace jobs
