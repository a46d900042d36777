// The scan worker on a real desktop (Xvfb + openbox): a window of another
// process whose question changes on command, captured as the program
// captures it, read by the real OCR engine, answered by the fake
// chat-completions server and the bank in a private data folder. The loop
// runs on the test's thread; each sleep that ends a cycle is a step where
// the test changes the window's text.

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "app/app_constants.h"
#include "capture/capture.h"
#include "config_store/configuration.h"
#include "fake_chat_server.h"
#include "question_bank/question_bank.h"
#include "scan/scan_session.h"
#include "scan_harness.h"
#include "x_desktop.h"

using scan::ScanWorker;
using test_support::ChatReply;
using test_support::FakeChatServer;

namespace {

using namespace std::chrono_literals;

const QString kPhotosynthesis = "下列哪种气体是植物光合作用的主要原料？\\nA. 氧气    B. 二氧化碳\\nC. 氮气    D. 氢气";
const QString kTriangle = "一个三角形的三个内角之和是多少度？\\nA. 90 度    B. 180 度\\nC. 270 度    D. 360 度";
const QString kCapital = "我国的首都是哪一座城市？\\nA. 上海    B. 北京\\nC. 广州    D. 深圳";

// A white question window of another process, its id, and text changes by
// its input.
class QuestionWindow {
public:
    QuestionWindow(const capture_test::Desktop& d, const QString& text) {
        id_ = d.x().start_window(process_, "test_window",
                                  {"--size", "640x360", "--pos", "60,60", "--bg", "#ffffff", "--font", "26",
                                   "--full", "--follow-input", "题目窗口", text});
        // Framed by the window manager, and painted.
        if (id_) {
            test_support::eventually([&] {
                const auto rc = capture::window_rect(id_);
                return rc.height > d.client_area(id_).height && steady();
            });
        }
    }
    ~QuestionWindow() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(1000);
        }
    }

    platform::WindowId id() const { return id_; }

    // Shows `text` and waits until captures show it, the same twice running.
    bool show(const QString& text) {
        const QImage before = capture::capture(id_);
        process_.write(text.toUtf8() + "\n");
        process_.waitForBytesWritten(3000);
        return test_support::eventually([&] {
            const QImage now = capture::capture(id_);
            return !now.isNull() && now != before && steady();
        });
    }

    // Shows `text` without looking at the window (a look redraws it).
    void change(const QString& text) {
        process_.write(text.toUtf8() + "\n");
        process_.waitForBytesWritten(3000);
    }

private:
    bool steady() {
        const QImage a = capture::capture(id_);
        QThread::msleep(60);
        return !a.isNull() && a == capture::capture(id_);
    }

    QProcess process_;
    platform::WindowId id_ = 0;
};

std::string squeezed(const std::string& s) { return scan::question_key(s); }

}  // namespace

TEST(ScanOnDesktop, NewQuestionBankHitSameQuestionBackOffAndModelFailure) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    ASSERT_TRUE(question_bank::init_db());
    QuestionWindow window(d, kPhotosynthesis);
    ASSERT_NE(window.id(), 0u);

    FakeChatServer server;
    server.set_default(ChatReply::stream({"答案：", "B 二氧化碳", "\n解析：光合作用吸收二氧化碳。"}));
    Json cfg = {{"base_url", server.base_url()}, {"api_key", server.api_key()}, {"model", "text-model"},
                {"vision_model", ""}, {"prompt", ""},
                // Without the title bar.
                {"win_ratio", {{"x", 0.0}, {"y", 0.08}, {"w", 1.0}, {"h", 0.92}}}};
    scan::ScanSources sources = scan::ScanSources::real();
    sources.client = ocr_ai::ClientOptions{10'000ms, 1ms, {}};
    auto pacer = std::make_unique<scan_test::ScriptedPacer>();
    scan_test::ScriptedPacer* clock = pacer.get();
    ScanWorker worker(cfg, scan::Region{}, window.id(), sources, std::move(pacer));
    scan_test::Recording rec;
    clock->rec = &rec;
    scan_test::record(worker, rec, clock);
    auto& control = *worker.control();

    std::vector<std::function<void()>> steps = {
        // answered by the model: the window saves it to the bank
        [&] {
            ASSERT_EQ(rec.ocr_texts.size(), 1u);
            ASSERT_EQ(rec.answers.size(), 1u);
            question_bank::save(rec.ocr_texts.back(), rec.answers.back().text);
            ASSERT_TRUE(window.show(kTriangle));
        },
        [&] { ASSERT_TRUE(window.show(kPhotosynthesis)); },  // its second sighting
        [] {},
        [] {},
        [] {},
        [&] { control.request_once(); },  // "立即识别" on the unchanged window
        [&] {
            Json broken = cfg;
            broken["api_key"] = "sk-wrong";
            control.set_config(broken);
            ASSERT_TRUE(window.show(kCapital));
        },
        [] {},
    };
    size_t step = 0;
    clock->on_sleep = [&](double seconds) {
        if (seconds == 0.06) return;
        if (step < steps.size()) steps[step]();
        if (++step >= steps.size() || ::testing::Test::HasFatalFailure()) control.stop();
    };
    testing::internal::CaptureStderr();
    worker.loop();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const std::vector<std::string> want = {
        "就绪，等待题目", "识别中…", "加载识别模型…", "请求 AI…", "完成",  // a new question
        "识别中…", "请求 AI…", "完成",                                  // another
        "识别中…", "本地题库命中",                                      // the first again: from the bank
        "监控中（画面没变化，已降频）",                                 // three unchanged captures
        "识别中…", "同一道题，已跳过",                                  // forced, but the same question
        "识别中…", "请求 AI…", "出错（见下方日志）",                    // the model refuses
    };
    EXPECT_EQ(rec.state_texts(), want);
    std::vector<double> sleeps;
    for (const auto& line : rec.log)
        if (line.rfind("sleep:", 0) == 0 && line != "sleep:0.06") sleeps.push_back(std::stod(line.substr(6)));
    const std::vector<double> want_sleeps = {0.9, 0.9, 1.2, 0.4, 0.8, 1.2, 1.2, 1.5};
    EXPECT_EQ(sleeps, want_sleeps);

    ASSERT_EQ(rec.ocr_texts.size(), 4u);
    EXPECT_NE(squeezed(rec.ocr_texts[0]).find("光合作用的主要原料"), std::string::npos) << rec.ocr_texts[0];
    EXPECT_NE(squeezed(rec.ocr_texts[1]).find("三角形的三个内角之和"), std::string::npos) << rec.ocr_texts[1];
    EXPECT_EQ(rec.ocr_texts[2], rec.ocr_texts[0]);
    EXPECT_NE(squeezed(rec.ocr_texts[3]).find("首都"), std::string::npos) << rec.ocr_texts[3];

    ASSERT_EQ(rec.answers.size(), 3u);
    EXPECT_EQ(rec.answers[0].text, "答案：B 二氧化碳\n解析：光合作用吸收二氧化碳。");
    EXPECT_FALSE(rec.answers[0].origin.bank_used);
    EXPECT_TRUE(rec.answers[2].origin.bank_used);
    EXPECT_EQ(rec.answers[2].seconds, 0.0);
    EXPECT_EQ(rec.answers[2].text, "答案：B 二氧化碳\n解析：光合作用吸收二氧化碳。");
    ASSERT_EQ(rec.failures.size(), 1u);
    EXPECT_EQ(rec.failures[0].rfind("HTTPError: 401", 0), 0u) << rec.failures[0];
    // Two questions went to the model, and the refused one twice (with
    // and without the usage option).
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_TRUE(server.violations().empty());
}

// In real time, on a screen region and on a window: a worker that has backed
// off over an unchanged question waits each time in full, and a new question
// wakes it before its wait is over.
TEST(ScanOnDesktop, DrawingInTheTargetEndsTheWaitAndAStillOneDoesNot) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    ASSERT_TRUE(question_bank::init_db());
    for (const bool window_mode : {false, true}) {
        SCOPED_TRACE(window_mode ? "window" : "region");
        QuestionWindow window(d, kPhotosynthesis);
        ASSERT_NE(window.id(), 0u);
        const capture_test::ClientArea c = d.client_area(window.id());
        FakeChatServer server;
        server.set_default(ChatReply::stream({"答案：B\n解析：二氧化碳。"}));
        const Json cfg = {{"base_url", server.base_url()}, {"api_key", server.api_key()}, {"model", "text-model"},
                          {"vision_model", ""}, {"prompt", ""}};

        struct Wait {
            double seconds;
            size_t questions_before;  // questions read when it began
            bool over = false, woken = false;
        };
        std::mutex mu;
        std::vector<Wait> waits;
        std::vector<std::string> questions;
        scan::ScanSources sources = scan::ScanSources::real();
        sources.client = ocr_ai::ClientOptions{10'000ms, 1ms, {}};
        sources.make_idle = [&, real = sources.make_idle](const scan::Region& r, platform::WindowId w,
                                                         scan::ScanControl& control) -> scan::ScanSources::Idle {
            auto idle = real(r, w, control);
            if (!idle) return nullptr;
            return [&, idle](double seconds, const scan::ScanSources::OwnWindows& own) {
                size_t at;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    at = waits.size();
                    waits.push_back({seconds, questions.size()});
                }
                const bool woken = idle(seconds, own);
                std::lock_guard<std::mutex> lock(mu);
                waits[at].over = true;
                waits[at].woken = woken;
                return woken;
            };
        };
        ScanWorker worker(cfg, window_mode ? scan::Region{} : scan::Region{c.x, c.y, c.width, c.height},
                          window_mode ? window.id() : 0, sources, std::make_unique<scan::SteadyPacer>());
        QObject::connect(&worker, &ScanWorker::ocr_done, [&](const QString& text) {
            std::lock_guard<std::mutex> lock(mu);
            questions.push_back(text.toStdString());
        });
        std::thread loop([&] { worker.loop(); });
        const auto locked = [&](auto f) {
            std::lock_guard<std::mutex> lock(mu);
            return f();
        };
        // Backed off: a wait of 2 s or more on the unchanged question has begun.
        const bool backed_off = test_support::eventually(
            [&] { return locked([&] { return !waits.empty() && !waits.back().over && waits.back().seconds >= 2.0; }); },
            60000);
        if (backed_off) window.change(kTriangle);
        const bool read = backed_off && test_support::eventually(
                                            [&] { return locked([&] { return questions.size() >= 2; }); }, 60000);
        worker.control()->stop();
        loop.join();
        ASSERT_TRUE(backed_off);
        ASSERT_TRUE(read);
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_NE(questions[1].find("三角形"), std::string::npos) << questions[1];
        // Over the unchanged question every wait ran its time; the one under
        // way when the question changed ended on the drawing.
        // Over the unchanged question the waits ran their time (the first
        // may end on the window's last paint of its first text); the one
        // under way when the question changed ended on the drawing.
        std::vector<Wait> still;
        for (const Wait& w : waits)
            if (w.questions_before == 1) still.push_back(w);
        ASSERT_GE(still.size(), 4u);
        for (size_t i = 1; i + 1 < still.size(); ++i) EXPECT_FALSE(still[i].woken) << "wait " << i;
        EXPECT_TRUE(still.back().woken) << "the new question waited for the timer";
        EXPECT_GE(still.back().seconds, 2.0);
    }
}

// The screen is 1280 x 800: a record naming a rectangle beyond it starts
// no run, so nothing tries to grab it.
TEST(ScanOnDesktop, ARegionBeyondTheScreensStartsNoRun) {
    capture_test::Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    Json cfg = config_store::load();
    cfg["api_key"] = "sk-test";
    cfg["region"] = {{"left", 0}, {"top", 0}, {"width", 100000}, {"height", 100000}};
    scan::ScanSession session(cfg);
    int workers = 0;
    session.set_worker_factory([&workers](const Json& c, scan::Region region, platform::WindowId window) {
        ++workers;
        return new ScanWorker(c, region, window, scan_test::still_screen("题目", 0.95),
                              std::make_unique<scan::SteadyPacer>());
    });
    std::vector<std::string> log, states;
    QObject::connect(&session, &scan::ScanSession::log, [&](const QString& line) { log.push_back(line.toStdString()); });
    QObject::connect(&session, &scan::ScanSession::state, [&](const QString& text, const QString& colour) {
        states.push_back(text.toStdString() + " " + colour.toStdString());
    });
    session.start();
    EXPECT_FALSE(session.running());
    if (session.running()) session.abandon();
    EXPECT_EQ(workers, 0);
    EXPECT_EQ(log, std::vector<std::string>{"框选的区域 100000×100000 @ (0,0) 超出了屏幕范围（1280×800），请重新框选"});
    EXPECT_EQ(states, std::vector<std::string>{std::string("区域超出屏幕 ") + app::COLOR_WARN});
}
