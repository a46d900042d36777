#pragma once
// Work off the GUI thread. Each job runs on a thread of its own and reports
// back to the GUI thread through the event loop; its result is dropped when
// its context object is gone or the job was cancelled. Jobs can poll their
// cancel flag, and the program waits for every job when it quits (after
// cancelling them), so nothing runs on past the end or is left half written.
// Start, cancel and wait on the GUI thread.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace jobs {

namespace detail {
struct State;
}

// What the work of a job sees of the world.
class Token final {
public:
    explicit Token(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

    // The result is no longer wanted: stop at the next convenient point.
    bool cancelled() const;

    // Runs `fn` on the context's thread, unless the context is gone or the
    // job cancelled by then. For progress (streamed fragments and the like).
    void post(std::function<void()> fn) const;

private:
    std::shared_ptr<detail::State> state_;
};

// A started job, as its starter keeps it. Copies refer to the same job; a
// default one refers to none.
class Job final {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

    void cancel() const;
    // The work has not returned yet.
    bool running() const;

private:
    std::shared_ptr<detail::State> state_;
};

namespace detail {
// Runs `body` on a new thread, then `finished` on the thread of `context`
// unless it is gone or the job was cancelled.
Job start(QObject* context, std::function<void(const Token&)> body, std::function<void()> finished);
}  // namespace detail

// Runs `work` off the GUI thread and hands its result to `done` on the
// thread of `context`. A work that throws is reported to the crash log and
// delivers `on_throw`.
template <class Result>
Job run(QObject* context, std::function<Result(const Token&)> work, std::function<void(Result)> done,
        Result on_throw = Result{}) {
    auto result = std::make_shared<Result>(std::move(on_throw));
    return detail::start(
        context, [work = std::move(work), result](const Token& token) { *result = work(token); },
        [done = std::move(done), result] {
            if (done) done(std::move(*result));
        });
}

// A thread started elsewhere (the scan worker's) joins the registry until it
// finishes; `cancel` asks it to end when the program quits.
void adopt(QThread* thread, std::function<void()> cancel);

// Cancels every job and adopted thread.
void cancel_all();

// Blocks until every job and adopted thread has ended (their results still
// wait in the event loop).
void wait_all();

// Jobs and adopted threads still running.
int running();

}  // namespace jobs
