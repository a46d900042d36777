// The worker on its own thread as the window runs it: signals queued to
// the window's thread, a stop that ends a long sleep at once, and worker
// and thread that delete themselves once the loop has returned. Plus the
// control the window keeps.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "question_bank/question_bank.h"
#include "scan_harness.h"
#include "test_env.h"

using scan::ScanControl;
using scan::ScanSources;
using scan::ScanWorker;

namespace {

using namespace std::chrono_literals;

const std::string kQuestion = "下列关于光合作用的说法，正确的是哪一项？";

// Runs the event loop until `done` (true) or, as a guard against a hang,
// a minute has passed (false).
bool process_until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60'000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

TEST(ScanControl, AStopEndsAWaitAtOnce) {
    ScanControl control(Json::object());
    EXPECT_TRUE(control.wait_for(0.01));  // the whole time passed
    auto waited = std::async(std::launch::async, [&] { return control.wait_for(3600.0); });
    std::this_thread::sleep_for(50ms);
    control.stop();
    ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    // Stopped: no wait lasts.
    EXPECT_FALSE(control.wait_for(3600.0));
}

TEST(ScanControl, ACaptureWaitsForTheAnswerToItsOwnRequest) {
    ScanControl control(Json::object());
    const quint64 first = control.request_capture();
    const quint64 second = control.request_capture();
    control.acknowledge_capture(first);
    EXPECT_TRUE(control.wait_capture_ack(first, 0.0));
    EXPECT_FALSE(control.wait_capture_ack(second, 0.01)) << "an older answer does not count";

    auto waited = std::async(std::launch::async, [&] { return control.wait_capture_ack(second, 3600.0); });
    std::this_thread::sleep_for(20ms);
    control.acknowledge_capture(second);
    ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(waited.get());

    const quint64 third = control.request_capture();
    auto stopped = std::async(std::launch::async, [&] { return control.wait_capture_ack(third, 3600.0); });
    std::this_thread::sleep_for(20ms);
    control.stop();
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "a stop ends the wait";
    EXPECT_FALSE(stopped.get());
}

TEST(ScanControl, ASnapshotStaysWholeWhileTheWindowReplacesTheRecord) {
    ScanControl control(Json{{"scan_interval", 1.2}, {"win_ratio", {{"x", 0.1}}}});
    const std::shared_ptr<const Json> held = control.config();
    control.set_config(Json{{"scan_interval", 0.5}});
    EXPECT_EQ(held->at("scan_interval"), 1.2);
    EXPECT_EQ(held->at("win_ratio").at("x"), 0.1);
    EXPECT_EQ(control.config()->at("scan_interval"), 0.5);
    EXPECT_FALSE(control.config()->contains("win_ratio"));
}

TEST(ScanThread, SignalsArriveQueuedAndAStopEndsTheRunAtOnce) {
    QCoreApplication& app = *QCoreApplication::instance();
    test_support::ScopedHome home;
    ASSERT_TRUE(question_bank::init_db());
    ASSERT_TRUE(question_bank::save(kQuestion, "答案：C\n解析：略。"));

    // Touched on the worker's thread only, once the thread runs.
    const ScanSources src = scan_test::still_screen(kQuestion, 0.9);
    // A bank hit sleeps max(0.3, scan_interval): an hour here.
    auto* worker = new ScanWorker(Json{{"scan_interval", 3600.0}}, scan::Region{0, 0, 200, 100}, 0, src,
                                  std::make_unique<scan::SteadyPacer>());
    const std::shared_ptr<ScanControl> control = worker->control();

    QObject window;  // stands for the main window
    scan_test::Recording rec;
    scan_test::record(*worker, rec, nullptr, &window);
    bool off_thread = false;
    QObject::connect(worker, &ScanWorker::state, &window,
                     [&] { off_thread = off_thread || QThread::currentThread() != app.thread(); });
    bool worker_gone = false;
    QObject::connect(worker, &QObject::destroyed, &window, [&] { worker_gone = true; });

    QPointer<QThread> thread = ScanWorker::start(worker);
    ASSERT_TRUE(thread);
    EXPECT_NE(worker->thread(), app.thread());
    // The window forgets the worker at once; only the control is kept.
    worker = nullptr;

    ASSERT_TRUE(process_until([&] { return !rec.states.empty() && rec.states.back().text == "本地题库命中"; }));
    ASSERT_EQ(rec.answers.size(), 1u);
    EXPECT_TRUE(rec.answers[0].origin.bank_used);
    EXPECT_EQ(rec.answers[0].text, "答案：C\n解析：略。");

    control->stop();
    ASSERT_TRUE(process_until([&] { return worker_gone && thread.isNull(); }));
    EXPECT_TRUE(rec.loop_returned);
    EXPECT_FALSE(off_thread);
    const std::vector<std::string> want = {"就绪，等待题目", "识别中…", "加载识别模型…", "本地题库命中"};
    EXPECT_EQ(rec.state_texts(), want);
}
