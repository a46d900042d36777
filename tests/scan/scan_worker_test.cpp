// The scan loop over a fake screen and a fake OCR engine, with the real
// bank (in a private data folder) and the model client against the fake
// chat-completions server. The loop runs on the test's thread with a pacer
// that never waits: each sleep that ends a cycle is a step of the script,
// where the test changes the scene, and the last step stops the loop.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_chat_server.h"
#include "question_bank/question_bank.h"
#include "question_page.h"
#include "scan_harness.h"
#include "test_env.h"

using scan::ScanSources;
using scan::ScanWorker;
using scan_test::Recording;
using scan_test::ScriptedPacer;
using test_support::ChatReply;
using test_support::FakeChatServer;

namespace {

using namespace std::chrono_literals;
using Steps = std::vector<std::function<void()>>;

const std::string kQuestion = "下列关于光合作用的说法，正确的是哪一项？";  // 20 characters
// Eighteen characters, as the OCR detail line reports. It differs enough from kQuestion to be
// taken as a new question, so a step that sets it leads to a second answer.
const std::string kOther = "水在标准大气压下的沸点是多少摄氏度？";
// The fake server streams these three pieces by default. Joined, they must equal kAnswer: the
// pieces are checked as deltas and the whole as the answer, so change both constants together.
const std::vector<std::string> kFragments = {"答案：", "B 光反应", "\n解析：在类囊体上进行。"};
const std::string kAnswer = "答案：B 光反应\n解析：在类囊体上进行。";

// A capture: plain grey; each shade is another picture.
QImage picture(int shade, QSize size = {320, 200}) {
    QImage img(size, QImage::Format_RGB888);
    img.fill(QColor(shade, shade, shade));
    return img;
}

// What the fake screen shows and what the fake engine reads off it.
struct Scene {
    QImage shown = picture(40);
    std::string text = kQuestion;
    double confidence = 0.95;
    bool capturable = true;       // window target: false is a minimised window
    bool grab_fails = false;      // screen target: the grab gives nothing
    // Counts down by one at each creation that fails, so a later cycle gets a working engine
    // without the test stepping in.
    int engine_failures = 0;      // the next so many engine creations fail
    bool recognition_fails = false;
    std::string engine;  // what the engine says of itself
    // Counts attempts, failed ones included, because make_ocr increments it before it may throw.
    int engines_made = 0;
    // Filled only when recognition succeeds: a simulated recognition failure throws before the
    // size is stored.
    std::vector<QSize> recognised;     // sizes of the images the engine saw
    // Filled before the result is chosen, so a grab that gives nothing is recorded too.
    std::vector<scan::Region> grabs;   // rectangles asked of the grabber
};

// The lambdas hold the scene by reference. What a step changes is therefore seen by the next cycle
// of a worker already running, and the scene has to outlive the worker. Assigning a fresh Scene{}
// to the same object keeps these references valid.
ScanSources fake_sources(Scene& s) {
    ScanSources src;
    src.capture_window = [&s](platform::WindowId, const ScanSources::OwnWindows&) { return s.capturable ? s.shown : QImage(); };
    src.make_grabber = [&s] {
        return ScanSources::Grab([&s](const scan::Region& r, const ScanSources::OwnWindows&) {
            s.grabs.push_back(r);
            return s.grab_fails ? QImage() : s.shown;
        });
    };
    // Engine creation and recognition are separate calls that can fail separately: the outer
    // lambda throws when the engine cannot be made, the inner one when reading a picture fails.
    src.make_ocr = [&s] {
        ++s.engines_made;
        if (s.engine_failures > 0) {
            --s.engine_failures;
            throw ocr_ai::OcrError("cannot load the OCR models");
        }
        return ScanSources::Recognize([&s](const QImage& img) {
            if (s.recognition_fails) throw ocr_ai::OcrError("OCR failed: out of memory");
            s.recognised.push_back(img.size());
            return ocr_ai::OcrResult{s.text, s.confidence, 0.25, s.engine};
        });
    };
    src.client = ocr_ai::ClientOptions{5000ms, 1ms, {}};
    return src;
}

// Lines of the log against expected lines; a line starting with "~" is a
// regular expression for the whole line.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // The fatal check leaves this helper before the loop, so got[i] cannot run past the end when
    // lines are missing. It does not end the calling test.
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    for (size_t i = 0; i < want.size(); ++i) {
        if (!want[i].empty() && want[i][0] == '~') {
            // substr(1) drops the "~", and the anchored pattern has to cover the whole line. For
            // example "~detail:AI \d+\.\d\ds · 输入 21 / 输出 13 tokens" accepts "detail:AI 0.01s · 输入
            // 21 / 输出 13 tokens" but not the same text with anything after it.
            const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(want[i].substr(1))),
                                        QRegularExpression::UseUnicodePropertiesOption);
            EXPECT_TRUE(re.match(QString::fromStdString(got[i])).hasMatch()) << i << ": " << got[i];
        } else {
            EXPECT_EQ(got[i], want[i]) << i;
        }
    }
}

// The eight log lines of one successful text answer in order: the request state, three deltas,
// token usage, the answer, the total time and the final state. Measured times vary between runs,
// so those two lines are patterns. The deltas are taken from kFragments whatever `answer` is.
std::vector<std::string> model_answer_lines(const std::string& answer = kAnswer) {
    std::vector<std::string> out = {"state:请求 AI…"};
    for (const auto& f : kFragments) out.push_back("delta:" + f);
    out.insert(out.end(), {
        R"(~detail:AI \d+\.\d\ds · 输入 21 / 输出 13 tokens)",
        "answer:" + answer,
        R"(~detail:OCR 0\.25s \+ AI \d+\.\d\ds ≈ \d+\.\d\ds)",
        "state:完成",
    });
    return out;
}

// Fixture for the loop tests. A test builds a worker with make(), drives it with run() and then
// reads rec, scene and server. GoogleTest creates a new fixture for each test, so these members
// start afresh, but within one test the server's request list and the bank carry over from worker
// to worker.
class ScanLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(question_bank::init_db());
        // The reply for requests that find nothing queued by push(); tests queue a reply only when
        // they need a different one.
        server.set_default(ChatReply::stream(kFragments));
    }

    void TearDown() override {
        // Checks the colour of each state the test's last worker reported, since make() replaces
        // rec. A state text missing from the table makes at() throw, so a new state has to be
        // added there as well.
        for (const auto& s : rec.states) EXPECT_EQ(s.colour, scan_test::state_colours().at(s.text)) << s.text;
        EXPECT_TRUE(server.violations().empty()) << ::testing::PrintToString(server.violations());
    }

    // The base record: the text model on the fake server, with an empty vision model so that
    // pictures stay out of play. Keys in `extra` replace those of the same name; scan_interval is
    // left out unless a test sets it.
    Json config(const Json& extra = Json::object()) const {
        Json cfg = {{"base_url", server.base_url()}, {"api_key", server.api_key()}, {"model", "text-model"},
                    {"vision_model", ""}, {"prompt", "请作答"}};
        for (const auto& [k, v] : extra.items()) cfg[k] = v;
        return cfg;
    }

    // A new worker and a fresh recording; window 0 watches a screen region.
    std::unique_ptr<ScanWorker> make(const Json& cfg, platform::WindowId window = 0) {
        // An earlier worker may still exist and still refers to rec, as in the bank test, so its
        // loop must have returned before make() is called again.
        rec = Recording{};
        auto pacer = std::make_unique<ScriptedPacer>();
        // The worker takes ownership of the pacer, and this raw pointer stays behind so the test
        // can set on_sleep. It is valid only while that worker lives; the next make() replaces it.
        this->pacer = pacer.get();
        pacer->rec = &rec;
        auto w = std::make_unique<ScanWorker>(cfg, scan::Region{100, 100, 320, 200}, window, fake_sources(scene),
                                              std::move(pacer));
        scan_test::record(*w, rec, this->pacer);
        return w;
    }

    // Runs the loop on this thread: steps[i] runs at the i-th sleep that
    // ends a cycle (every sleep but the 0.06 s before a capture); the loop
    // stops after the last.
    void run(ScanWorker& w, Steps steps) {
        size_t i = 0;
        // With two steps, the first cycle's sleep runs steps[0] and the second runs steps[1], then
        // stops the loop. A step thus sets the scene for the cycle after it, and the last step has
        // no cycle to affect, which is why most lists end in `nothing`. With no steps the loop
        // stops at the first such sleep. The lambda refers to locals of run(), so it must not be
        // called after run() returns.
        pacer->on_sleep = [&](double seconds) {
            // An exact comparison of doubles, which works because the worker passes this very
            // value. If the pause before a capture changes, this line, outcome_sleeps() and the
            // expected logs must change with it.
            if (seconds == 0.06) return;
            if (i < steps.size()) steps[i]();
            if (++i >= steps.size()) w.control()->stop();
        };
        w.loop();
        EXPECT_TRUE(rec.loop_returned);
    }

    // The sleeps that ended each cycle, in order.
    std::vector<double> outcome_sleeps() const {
        std::vector<double> out;
        // Reads the durations back from the log text: substr(6) cuts off "sleep:", so "sleep:0.9"
        // gives 0.9. The pause before a capture is excluded by its exact text.
        for (const auto& line : rec.log)
            if (line.rfind("sleep:", 0) == 0 && line != "sleep:0.06") out.push_back(std::stod(line.substr(6)));
        return out;
    }

    // Compares whole lines, prefix included; a line that merely contains the text is not counted.
    int count(const std::string& line) const { return static_cast<int>(std::count(rec.log.begin(), rec.log.end(), line)); }

    // Declared first, so it is set up before SetUp() opens the bank and is destroyed after the
    // other members.
    test_support::ScopedHome home;
    FakeChatServer server;
    Scene scene;
    Recording rec;
    // Not owned: it points into the worker that make() built last.
    ScriptedPacer* pacer = nullptr;
};

// A step that leaves the scene alone and simply lets a cycle end.
const auto nothing = [] {};

}  // namespace

// Two complete cycles line by line. The step at the first sleep changes picture and text together:
// a new picture gets past the change test, and a new text gets past the check for the same
// question.
TEST_F(ScanLoop, ANewQuestionIsRecognisedAndAnsweredByTheModel) {
    auto w = make(config());
    run(*w, {[&] { scene.shown = picture(90), scene.text = kOther; }, nothing});

    std::vector<std::string> want = {
        "state:就绪，等待题目", "prepare", "sleep:0.06", "after", "state:识别中…", "state:加载识别模型…",
        "ocr:" + kQuestion, "detail:OCR 0.25s · 20 字 · 置信 0.95",
    };
    for (const auto& line : model_answer_lines()) want.push_back(line);
    want.push_back("sleep:0.9");
    // The engine is made once and kept.
    want.insert(want.end(), {"prepare", "sleep:0.06", "after", "state:识别中…", "ocr:" + kOther,
                             "detail:OCR 0.25s · 18 字 · 置信 0.95"});
    for (const auto& line : model_answer_lines()) want.push_back(line);
    want.push_back("sleep:0.9");
    expect_lines(rec.log, want);
    EXPECT_EQ(scene.engines_made, 1);

    ASSERT_EQ(rec.answers.size(), 2u);
    const auto& a = rec.answers[0];
    EXPECT_GT(a.seconds, 0.0);
    EXPECT_FALSE(a.origin.bank_used);
    EXPECT_FALSE(a.origin.used_vision);
    ASSERT_TRUE(a.origin.last_usage);
    EXPECT_EQ(a.origin.last_usage->in, 21);
    EXPECT_EQ(a.origin.last_usage->out, 13);
    EXPECT_EQ(a.origin.last_usage->total, 34);
    // details[0] is the OCR line and details[1] the model line. The time shown must be the answer
    // signal's own seconds rounded to two decimals, not a separate measurement.
    EXPECT_EQ(rec.details[1], "AI " + QString::number(a.seconds, 'f', 2).toStdString() + "s · 输入 21 / 输出 13 tokens");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json["model"], "text-model");
    // messages[1] is the user's message. For a text request its content is a plain string; with a
    // picture it is an array.
    const std::string user = requests[0].json["messages"][1]["content"].get<std::string>();
    EXPECT_EQ(user, "请作答\n\n—— 识别到的题目文字 ——\n" + kQuestion);
    // The screen target asks the grabber for the region, every time.
    ASSERT_EQ(scene.grabs.size(), 2u);
    EXPECT_EQ(scene.grabs[0].left, 100);
    EXPECT_EQ(scene.grabs[0].width, 320);
}

TEST_F(ScanLoop, TheEngineInUseIsLoggedOnceARun) {
    const std::string fallback = "OCR：未找到 PP-OCR 模型，改用 Tesseract（识别率较低）";
    scene.engine = fallback;
    // Each run scans twice but logs the engine line once. The second run has a new worker, so it
    // must log the line again: what was already logged is remembered per worker, not per process.
    for (int run_no = 0; run_no < 2; ++run_no) {
        auto w = make(config());
        // The previous run's step left kOther here, and its picture is reset at the end of the
        // pass, so both runs start from the same scene.
        scene.text = kQuestion;
        run(*w, {[&] { scene.shown = picture(90 + run_no), scene.text = kOther; }, nothing});
        EXPECT_EQ(count("detail:" + fallback), 1) << "run " << run_no;
        const auto at = std::find(rec.log.begin(), rec.log.end(), "detail:" + fallback);
        ASSERT_NE(at, rec.log.end());
        EXPECT_EQ(*(at + 1), "ocr:" + kQuestion) << "before what the first scan read";
        scene.shown = picture(40);
    }
}

// The n-th unchanged cycle in a row sleeps min(3.0, 0.4 × n): 0.4, 0.8 and so on up to 2.8, then
// 3.0 because 0.4 × 8 = 3.2 is over the limit. steps[10] runs at the eleventh sleep, so the
// twelfth cycle sees a new picture, reads the same question and sleeps 1.2. The thirteenth is
// unchanged again and starts over at 0.4.
TEST_F(ScanLoop, AnUnchangedScreenBacksOffUpToThreeSeconds) {
    auto w = make(config());
    Steps steps(13, nothing);
    steps[10] = [&] { scene.shown = picture(90); };  // re-rendered, same question
    run(*w, steps);

    const std::vector<double> want = {0.9, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.0, 3.0, 3.0, 1.2, 0.4};
    ASSERT_EQ(outcome_sleeps().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(outcome_sleeps()[i], want[i], 1e-9) << i;
    // The notice comes once, in the third unchanged cycle; unchanged cycles
    // run no OCR.
    EXPECT_EQ(count("state:监控中（画面没变化，已降频）"), 1);
    const auto at = std::find(rec.log.begin(), rec.log.end(), "state:监控中（画面没变化，已降频）");
    ASSERT_NE(at, rec.log.end());
    // The third unchanged cycle sleeps 3 × 0.4 = 1.2, which places the notice in that cycle.
    EXPECT_EQ(*(at + 1), "sleep:1.2");
    // OCR ran for the first picture and for the re-rendered one, but only the first led to a
    // request.
    EXPECT_EQ(scene.recognised.size(), 2u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ScanLoop, ANewLineOfSmallTextIsReadButABlinkingCaretAndATickingClockAreNot) {
    // A large region of small type: the new question's line moves the
    // thumbnail far less than its limit.
    scan_test::Page page;
    page.size = {1600, 1000};
    page.pixel_size = 13;
    page.lines = scan_test::question_lines();
    page.clock = "12:34:56";
    scene.shown = scan_test::render(page);
    // Draws the page again with another caret and clock. The question lines come from `page`, so a
    // step that wants a new question changes them before it calls this.
    const auto show = [&](int caret, const char* clock) {
        page.caret = caret;
        page.clock = clock;
        scene.shown = scan_test::render(page);
    };
    auto w = make(config());
    // The first three steps alter only caret and clock, which gives the unchanged sleeps 0.4, 0.8
    // and 1.2. The fourth changes the question lines while caret and clock change as well, and the
    // next cycle has to notice the new line.
    run(*w, {[&] { show(2, "12:34:57"); }, [&] { show(0, "12:34:58"); }, [&] { show(2, "12:34:59"); },
             [&] {
                 page.lines = scan_test::other_question_lines();
                 // The fake engine does not look at the pixels, so its text has to be switched
                 // along with the drawn lines.
                 scene.text = kOther;
                 show(0, "12:35:00");
             },
             nothing});

    // Unchanged cycles back off as on a still screen; the new line is read.
    const std::vector<double> want = {0.9, 0.4, 0.8, 1.2, 0.9};
    ASSERT_EQ(outcome_sleeps().size(), want.size()) << ::testing::PrintToString(outcome_sleeps());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(outcome_sleeps()[i], want[i], 1e-9) << i;
    EXPECT_EQ(scene.recognised.size(), 2u);
    EXPECT_EQ(rec.ocr_texts, (std::vector<std::string>{kQuestion, kOther}));
    EXPECT_EQ(server.requests().size(), 2u);
}

// With dedupe off, the same picture goes through OCR in all three cycles. The check for the same
// question works on the recognised text and stays on, so one request is sent and the two later
// cycles sleep 1.2 as repeats.
TEST_F(ScanLoop, WithoutTheChangeTestEveryCycleRunsOcrAndTheSameQuestionIsSkipped) {
    auto w = make(config({{"dedupe", false}}));
    run(*w, {nothing, nothing, nothing});
    EXPECT_EQ(scene.recognised.size(), 3u);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(rec.ocr_texts.size(), 1u);
    const std::vector<double> want = {0.9, 1.2, 1.2};
    EXPECT_EQ(outcome_sleeps(), want);
    EXPECT_EQ(count("detail:OCR 0.25s · 同一道题，跳过（不重复请求）"), 2);
    EXPECT_EQ(count("state:同一道题，已跳过"), 2);
}

TEST_F(ScanLoop, TheSameQuestionReRenderedIsSkipped) {
    auto w = make(config());
    run(*w, {[&] {
                 scene.shown = picture(90);
                 // Differs from kQuestion only by a line break and a space, so whitespace must not
                 // count when two questions are compared.
                 scene.text = "下列关于光合作用的说法，\n正确的 是哪一项？";
             },
             nothing});
    // The last seven lines are exactly the second cycle. It has no line about loading the model,
    // because the engine is kept from the first cycle.
    const std::vector<std::string> second(rec.log.end() - 7, rec.log.end());
    expect_lines(second, {"prepare", "sleep:0.06", "after", "state:识别中…",
                          "detail:OCR 0.25s · 同一道题，跳过（不重复请求）", "state:同一道题，已跳过", "sleep:1.2"});
    EXPECT_EQ(server.requests().size(), 1u);
}

// The three texts have zero, four and five characters, all under the minimum of six. The first
// cycle reports that and sleeps 0.6. The second sees the same picture, so it runs no OCR, reports
// nothing and sleeps 0.4 like a first unchanged cycle.
TEST_F(ScanLoop, TooLittleTextIsReportedOnceAndThenCountsAsUnchanged) {
    for (const std::string text : {"", "A. 甲", "12345"}) {
        scene = Scene{};
        scene.text = text;
        auto w = make(config());
        run(*w, {nothing, nothing});
        // Skips the ready state that opens the log.
        const std::vector<std::string> first(rec.log.begin() + 1, rec.log.end());
        expect_lines(first, {"prepare", "sleep:0.06", "after", "state:识别中…", "state:加载识别模型…",
                             "detail:OCR 0.25s · 没读到文字，跳过", "state:没读到文字（区域里没内容？）", "sleep:0.6",
                             "prepare", "sleep:0.06", "after", "sleep:0.4"});
        EXPECT_EQ(scene.recognised.size(), 1u) << text;
    }
    // Six characters are a question.
    scene = Scene{};
    scene.text = "123456";
    auto w = make(config());
    run(*w, {nothing});
    EXPECT_EQ(rec.ocr_texts, std::vector<std::string>{"123456"});
    EXPECT_FALSE(server.requests().empty());
}

// The first question is stored word for word and scores exactly 1.0. The second is stored with 华氏度
// where the screen reads 摄氏度, so it must score between 0.86 and 1.0 and still be answered from the
// bank. Neither sends a request or reports token usage, and the seconds are 0.
TEST_F(ScanLoop, ABankHitAnswersWithoutTheModel) {
    ASSERT_TRUE(question_bank::save(kQuestion, "答案：C 暗反应\n解析：在基质中。"));
    // One character off: found by similarity.
    ASSERT_TRUE(question_bank::save("水在标准大气压下的沸点是多少华氏度？", "答案：212\n解析：换算。"));
    auto w = make(config());
    run(*w, {[&] { scene.shown = picture(90), scene.text = kOther; }, nothing});

    ASSERT_EQ(rec.answers.size(), 2u);
    EXPECT_EQ(rec.answers[0].text, "答案：C 暗反应\n解析：在基质中。");
    EXPECT_EQ(rec.answers[0].seconds, 0.0);
    EXPECT_TRUE(rec.answers[0].origin.bank_used);
    EXPECT_EQ(rec.answers[0].origin.bank_score, 1.0);
    EXPECT_FALSE(rec.answers[0].origin.used_vision);
    EXPECT_FALSE(rec.answers[0].origin.last_usage);
    const double fuzzy = rec.answers[1].origin.bank_score;
    EXPECT_GT(fuzzy, 0.86);
    EXPECT_LT(fuzzy, 1.0);
    const std::vector<std::string> tail(rec.log.end() - 5, rec.log.end());
    expect_lines(tail, {"detail:OCR 0.25s · 18 字 · 置信 0.95", "answer:答案：212\n解析：换算。",
                        "detail:题库命中（相似度 " + QString::number(fuzzy, 'f', 2).toStdString() + "）· 未调用 AI",
                        "state:本地题库命中", "sleep:1.2"});
    EXPECT_TRUE(server.requests().empty());

    // With the bank second the model answers all the same.
    auto w2 = make(config({{"bank_first", false}}));
    run(*w2, {nothing});
    ASSERT_EQ(rec.answers.size(), 1u);
    EXPECT_EQ(rec.answers[0].text, kAnswer);
    EXPECT_FALSE(rec.answers[0].origin.bank_used);
    EXPECT_EQ(server.requests().size(), 1u);
}

// Three cycles per interval, each with a new shade so that none counts as unchanged. A model
// answer sleeps max(0.2, interval − 0.3), a repeated question max(1.0, interval) and a bank hit
// max(0.3, interval). For 0.5 that is 0.2, 1.0 and 0.5; for 0.1 the three lower limits apply.
TEST_F(ScanLoop, SleepsFollowTheScanInterval) {
    // Only kOther is stored. kQuestion has to reach the model in each case, so this also relies on
    // the loop not adding model answers to the bank.
    ASSERT_TRUE(question_bank::save(kOther, "答案：100\n解析：常识。"));
    struct Case {
        double interval;
        std::vector<double> sleeps;  // model answer, same question, bank hit
    };
    for (const Case& c : {Case{0.5, {0.2, 1.0, 0.5}}, Case{1.2, {0.9, 1.2, 1.2}}, Case{3.0, {2.7, 3.0, 3.0}},
                          Case{0.1, {0.2, 1.0, 0.3}}}) {
        scene = Scene{};
        auto w = make(config({{"scan_interval", c.interval}}));
        run(*w, {[&] { scene.shown = picture(90); }, [&] { scene.shown = picture(140), scene.text = kOther; },
                 nothing});
        const auto got = outcome_sleeps();
        ASSERT_EQ(got.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.sleeps[i], 1e-9) << c.interval << " #" << i;
    }
}

TEST_F(ScanLoop, ThePictureGoesToTheVisionModelOnlyWhenSetAndNeeded) {
    const std::string formula = "x = (a + b) / 2, y = 3x";  // no ideographs: poor
    struct Case {
        Json vision_model, vision_mode;  // null: not in the record
        std::string text;
        double confidence;
        bool picture;
    };
    // A vision model that is empty, blank or absent rules pictures out whatever the mode. In
    // "auto" the picture goes when the text is poor, as with the formula, or when confidence is
    // low, as with 0.6. An absent mode acts like "auto", and an unknown one such as "sometimes"
    // acts like "off".
    const Case cases[] = {
        {"", "always", kQuestion, 0.95, false},
        {"  ", "always", kQuestion, 0.95, false},
        {"vl-model", "always", kQuestion, 0.95, true},
        {"vl-model", "auto", formula, 0.95, true},
        {"vl-model", "auto", kQuestion, 0.95, false},
        {"vl-model", "auto", kQuestion, 0.6, true},
        {"vl-model", nullptr, formula, 0.95, true},
        {"vl-model", "off", formula, 0.95, false},
        {"vl-model", "sometimes", formula, 0.95, false},
        {nullptr, "always", formula, 0.95, false},
    };
    for (const auto& c : cases) {
        const std::string label = c.vision_model.dump() + " " + c.vision_mode.dump() + " " + c.text;
        scene = Scene{};
        scene.text = c.text;
        scene.confidence = c.confidence;
        Json cfg = config();
        // config() sets an empty vision model, so the key is removed first; otherwise the row with
        // null would test an empty value instead of an absent one.
        cfg.erase("vision_model");
        if (!c.vision_model.is_null()) cfg["vision_model"] = c.vision_model;
        if (!c.vision_mode.is_null()) cfg["vision_mode"] = c.vision_mode;
        auto w = make(cfg);
        run(*w, {nothing});

        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        // The server keeps the requests of earlier rows too, so the last one belongs to this row.
        const Json& body = requests.back().json;
        ASSERT_EQ(rec.answers.size(), 1u) << label;
        EXPECT_EQ(rec.answers[0].origin.used_vision, c.picture) << label;
        EXPECT_EQ(count("state:看图作答…"), c.picture ? 1 : 0) << label;
        EXPECT_EQ(count("detail:OCR 不可靠 → 直接把截图交给视觉模型"), c.picture ? 1 : 0) << label;
        EXPECT_EQ(count("state:请求 AI…"), c.picture ? 0 : 1) << label;
        EXPECT_EQ(body["model"], c.picture ? "vl-model" : "text-model") << label;
        EXPECT_EQ(body["messages"][1]["content"].is_array(), c.picture) << label;
    }
}

TEST_F(ScanLoop, AFailedPictureAnswerFallsBackToText) {
    struct Case {
        const char* name;
        // Queued ahead of the default reply. The refused case needs two: the picture attempt must
        // use up both before the text request can get the default answer.
        std::vector<ChatReply> picture_replies;
        std::vector<std::string> picture_fragments;  // delivered before it failed
        const char* kind;
    };
    ChatReply broken = ChatReply::stream({"答案：", "A"});
    // The connection drops after two fragments, so the failure comes when part of an answer has
    // already been passed on.
    broken.end = ChatReply::End::Drop;
    const Case cases[] = {
        {"refused", {ChatReply::error_status(400, "model does not take images"),
                     ChatReply::error_status(400, "model does not take images")}, {}, "HTTPError"},
        {"broken off", {broken}, {"答案：", "A"}, "ConnectionError"},
    };
    for (const auto& c : cases) {
        scene = Scene{};
        for (const auto& r : c.picture_replies) server.push(r);
        // Index of this case's first request, since the list also holds those of the case before.
        const size_t before = server.requests().size();
        auto w = make(config({{"vision_model", "vl-model"}, {"vision_mode", "always"}}));
        run(*w, {nothing});

        // Fragments delivered before the break stay in the log. The text attempt then begins with
        // its own request state and delivers a complete answer, and that answer is the only one
        // reported.
        std::vector<std::string> want = {"state:看图作答…", "detail:OCR 不可靠 → 直接把截图交给视觉模型"};
        for (const auto& f : c.picture_fragments) want.push_back("delta:" + f);
        want.push_back("detail:图片作答失败（" + std::string(c.kind) + "），退回文字作答");
        for (const auto& line : model_answer_lines()) want.push_back(line);
        want.push_back("sleep:0.9");
        const auto from = std::find(rec.log.begin(), rec.log.end(), "state:看图作答…");
        ASSERT_NE(from, rec.log.end()) << c.name;
        expect_lines(std::vector<std::string>(from, rec.log.end()), want);

        ASSERT_EQ(rec.answers.size(), 1u);
        EXPECT_FALSE(rec.answers[0].origin.used_vision) << c.name;
        const auto requests = server.requests();
        EXPECT_EQ(requests[before].json["model"], "vl-model");
        EXPECT_EQ(requests.back().json["model"], "text-model");
    }
}

// The first cycle is refused with a 401. The second shows the same question in a new picture and
// skips it. The third shows a new question after the settings were replaced, and its request must
// carry the correct key although the worker is the same.
TEST_F(ScanLoop, AModelFailureIsReportedAndTheQuestionIsNotAskedAgain) {
    Json wrong_key = config();
    wrong_key["api_key"] = "sk-wrong";
    auto w = make(wrong_key);
    // The failure is also written to stderr. Capturing it lets the test check that the error's
    // type and status are there and that the key is not.
    testing::internal::CaptureStderr();
    run(*w, {[&] { scene.shown = picture(90); },  // the same question again
             [&] {
                 w->control()->set_config(config());  // the window saved new settings
                 scene.shown = picture(140), scene.text = kOther;
             },
             nothing});
    const std::string err = testing::internal::GetCapturedStderr();

    const auto from = std::find(rec.log.begin(), rec.log.end(), "state:请求 AI…");
    ASSERT_NE(from, rec.log.end());
    expect_lines(std::vector<std::string>(from, from + 4),
                 {"state:请求 AI…", "failed:HTTPError: 401 Incorrect API key provided: ***（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）", "state:出错（见下方日志）",
                  "sleep:1.5"});
    EXPECT_NE(err.find("ScanWorker"), std::string::npos);
    EXPECT_NE(err.find("net::Error: HTTPError: 401"), std::string::npos) << err;
    EXPECT_EQ(err.find("sk-wrong"), std::string::npos);
    // The failed question stays the last one: not asked again.
    EXPECT_EQ(count("state:同一道题，已跳过"), 1);
    // The next question goes out with the record in force now.
    ASSERT_EQ(rec.answers.size(), 1u);
    EXPECT_EQ(rec.ocr_texts.back(), kOther);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer " + server.api_key());
}

TEST_F(ScanLoop, AFailedCycleIsReportedAndTheLoopGoesOn) {
    struct Case {
        const char* failure;
        std::function<void()> arrange;
        int engines;  // engines asked for in all
    };
    // The number of engines shows where each cycle broke. A failed creation is tried again, giving
    // two. An engine that failed to read a picture is kept, giving one. A failed grab ends the
    // cycle before an engine is asked for, so the only one is made in the second cycle.
    const Case cases[] = {
        // An engine that could not be made is tried again.
        {"OcrError: cannot load the OCR models", [&] { scene.engine_failures = 1; }, 2},
        {"OcrError: OCR failed: out of memory", [&] { scene.recognition_fails = true; }, 1},
        {"CaptureError: cannot read the screen region", [&] { scene.grab_fails = true; }, 1},
    };
    for (const auto& c : cases) {
        scene = Scene{};
        c.arrange();
        auto w = make(config());
        testing::internal::CaptureStderr();
        // Clears the fault and changes the picture, so the second cycle has something new to read
        // and answer.
        run(*w, {[&] {
                     scene.recognition_fails = scene.grab_fails = false;
                     scene.shown = picture(90);
                 },
                 nothing});
        // Ends the capture even though the text is not used: GoogleTest allows one stderr capture
        // at a time, and the next pass starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rec.failures, std::vector<std::string>{c.failure});
        const auto at = std::find(rec.log.begin(), rec.log.end(), "failed:" + std::string(c.failure));
        ASSERT_NE(at, rec.log.end());
        EXPECT_EQ(*(at + 1), "state:出错（见下方日志）");
        EXPECT_EQ(*(at + 2), "sleep:1.5");
        // The loop goes on: the next picture is answered.
        ASSERT_EQ(rec.answers.size(), 1u) << c.failure;
        EXPECT_EQ(rec.states.back().text, "完成");
        EXPECT_EQ(scene.engines_made, c.engines) << c.failure;
    }
}

// A window that gives no image is reported as a state, not as a failure, and sleeps 1.2 instead of
// 1.5. The third step makes it capturable, so the fourth cycle answers.
TEST_F(ScanLoop, AWindowThatCannotBeCapturedIsTriedAgainEveryOnePointTwoSixSeconds) {
    scene.capturable = false;
    // Any id other than 0 selects the window target; the fake capture ignores its value.
    auto w = make(config(), 4242);
    run(*w, {nothing, nothing, [&] { scene.capturable = true; }, nothing});

    const std::vector<std::string> first(rec.log.begin() + 1, rec.log.begin() + 6);
    expect_lines(first, {"prepare", "sleep:0.06", "after", "state:抓不到这个窗口（最小化 / 已关闭）", "sleep:1.2"});
    std::vector<double> times;
    for (const auto& s : rec.states)
        if (s.text == "抓不到这个窗口（最小化 / 已关闭）") times.push_back(s.at);
    ASSERT_EQ(times.size(), 3u);
    // From one report to the next the worker sleeps 1.2 at the end of the cycle and 0.06 before
    // the next capture, 1.26 together. The pacer does not really wait, so the times are exact sums
    // of sleeps.
    EXPECT_NEAR(times[1] - times[0], 1.26, 1e-9);
    EXPECT_NEAR(times[2] - times[1], 1.26, 1e-9);
    // The first detail belongs to the cycle that succeeded; the failed captures logged none.
    EXPECT_TRUE(rec.details.size() > 0 && rec.details[0].rfind("OCR 0.25s · 20 字", 0) == 0);
    ASSERT_EQ(rec.answers.size(), 1u);
}

// On a picture of 1000 × 500 the ratios w 0.5 and h 0.4 leave 500 × 200. The step then removes
// win_ratio while the loop runs, and the next capture is used whole, so the area is looked up
// again for each capture.
TEST_F(ScanLoop, AWindowIsCroppedToItsAreaReadAtEachUse) {
    scene.shown = picture(40, {1000, 500});
    auto w = make(config({{"win_ratio", {{"x", 0.1}, {"y", 0.2}, {"w", 0.5}, {"h", 0.4}}},
                          {"vision_model", "vl-model"}, {"vision_mode", "always"}}),
                  4242);
    run(*w, {[&] {
                 // Edits a copy and sets it as a whole, because the record in force is shared and
                 // must not be changed in place.
                 Json cfg = *w->control()->config();
                 cfg.erase("win_ratio");
                 w->control()->set_config(cfg);
                 scene.shown = picture(90, {1000, 500}), scene.text = kOther;
             },
             nothing});
    const std::vector<QSize> want = {{500, 200}, {1000, 500}};
    EXPECT_EQ(scene.recognised, want);

    // The picture sent is the cropped one.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The user's content is an array here, with the picture as its second element. Its data URL
    // has the base64 JPEG after the first comma.
    const std::string url = requests[0].json["messages"][1]["content"][1]["image_url"]["url"].get<std::string>();
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(url.substr(url.find(',') + 1)));
    QBuffer buffer;
    buffer.setData(jpeg);
    EXPECT_EQ(QImageReader(&buffer, "jpeg").size(), QSize(500, 200));
}

TEST_F(ScanLoop, PauseOnlyReportsAndRequestOnceRunsOneFullCycle) {
    auto w = make(config());
    w->control()->set_paused(true);
    auto& control = *w->control();
    // Six sleeps: paused, paused, the forced cycle's 0.9, paused, the second forced cycle's 1.2,
    // paused. Each request_once() is made during a paused sleep and takes effect in the next
    // cycle. The second finds the same picture yet runs OCR, so a forced cycle passes over the
    // change test but not the check for the same question.
    run(*w, {nothing, [&] { control.request_once(); }, nothing, [&] { control.request_once(); }, nothing, nothing});

    expect_lines(rec.without({"state:就绪", "delta:", "detail:"}),
                 {"state:已暂停", "sleep:0.2", "state:已暂停", "sleep:0.2",
                  // forced: recognised and answered, then paused again
                  "prepare", "sleep:0.06", "after", "state:识别中…", "state:加载识别模型…", "ocr:" + kQuestion,
                  "state:请求 AI…", "answer:" + kAnswer, "state:完成", "sleep:0.9", "state:已暂停", "sleep:0.2",
                  // forced on an unchanged screen: recognised, the same question
                  "prepare", "sleep:0.06", "after", "state:识别中…", "state:同一道题，已跳过", "sleep:1.2",
                  "state:已暂停", "sleep:0.2"});
    // The request is used up by the cycle it forced; otherwise the loop would go on capturing
    // while paused.
    EXPECT_FALSE(control.force_once());
}

// While the user corrects an answer nothing is captured, not even a forced
// cycle; the forced cycle runs once the hold ends.
TEST_F(ScanLoop, NothingIsCapturedWhileCapturesAreHeld) {
    auto w = make(config());
    auto& control = *w->control();
    control.hold_captures(true);
    // Three held cycles sleep 0.2 each without a prepare signal. The third step ends the hold, so
    // the fourth cycle is the first to capture.
    run(*w, {[&] { control.request_once(); }, nothing, [&] { control.hold_captures(false); }, nothing});
    expect_lines(rec.without({"state:就绪", "delta:", "detail:"}),
                 {"state:纠错中，暂停识别", "sleep:0.2", "state:纠错中，暂停识别", "sleep:0.2",
                  "state:纠错中，暂停识别", "sleep:0.2", "prepare", "sleep:0.06", "after", "state:识别中…",
                  "state:加载识别模型…", "ocr:" + kQuestion, "state:请求 AI…", "answer:" + kAnswer, "state:完成",
                  "sleep:0.9"});
    EXPECT_EQ(scene.grabs.size(), 1u);
}

// A hold that begins during a capture returns only once that capture is
// over: from then on nothing on the screen can reach a picture.
TEST(ScanControl, AHoldWaitsForTheCaptureUnderWay) {
    scan::ScanControl control(Json::object());
    // Atomic because the worker thread writes them while the test's thread reads them.
    std::atomic<bool> capturing{false}, captured{false};
    std::thread worker([&] {
        control.capture_unless_held([&] {
            capturing = true;
            // Long enough that a hold which did not wait would return with `captured` still false.
            std::this_thread::sleep_for(150ms);
            captured = true;
        });
    });
    while (!capturing) std::this_thread::yield();
    control.hold_captures(true);
    EXPECT_TRUE(captured) << "the hold returned while the capture was still under way";
    worker.join();
    bool ran = false;
    // During a hold the function passed in is not called, and false tells the caller so. Once the
    // hold is released the same call runs it and returns true.
    EXPECT_FALSE(control.capture_unless_held([&] { ran = true; }));
    EXPECT_FALSE(ran);
    control.hold_captures(false);
    EXPECT_TRUE(control.capture_unless_held([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

// Paused, with one forced cycle requested and a window that gives no image. Two cycles fail and
// the third is answered, all on the one request. Had the first failure used it up, the second
// cycle would have reported the pause instead.
TEST_F(ScanLoop, AForcedCycleThatEndsBeforeTheChangeTestStaysForced) {
    scene.capturable = false;
    auto w = make(config(), 4242);
    auto& control = *w->control();
    control.set_paused(true);
    control.request_once();
    run(*w, {nothing, [&] { scene.capturable = true; }, nothing, nothing});
    expect_lines(rec.without({"state:就绪", "delta:", "detail:", "prepare", "after", "sleep:0.06"}),
                 {"state:抓不到这个窗口（最小化 / 已关闭）", "sleep:1.2", "state:抓不到这个窗口（最小化 / 已关闭）",
                  "sleep:1.2", "state:识别中…", "state:加载识别模型…", "ocr:" + kQuestion, "state:请求 AI…",
                  "answer:" + kAnswer, "state:完成", "sleep:0.9", "state:已暂停", "sleep:0.2"});
}

TEST_F(ScanLoop, AStopDuringAnAnswerLetsItFinish) {
    server.push(ChatReply::stream({"答案：", "B", " 光反应", "\n解析：……"}));
    auto w = make(config());
    // Called directly inside the worker's emit on the same thread, so the stop arrives in the
    // middle of the request, at the first fragment.
    QObject::connect(w.get(), &ScanWorker::delta, [&] { w->control()->stop(); });
    // run() is not used here: the signal handler stops the loop, and the sleeps have nothing to
    // do.
    pacer->on_sleep = [](double) {};
    w->loop();

    EXPECT_TRUE(rec.loop_returned);
    const std::vector<std::string> fragments = {"答案：", "B", " 光反应", "\n解析：……"};
    EXPECT_EQ(rec.deltas, fragments);
    ASSERT_EQ(rec.answers.size(), 1u);
    EXPECT_EQ(rec.answers[0].text, "答案：B 光反应\n解析：……");
    EXPECT_TRUE(rec.failures.empty());
    EXPECT_EQ(rec.states.back().text, "完成");
}

// Counterpart to the stop above: abandon() breaks off the request instead of letting it finish.
// The end is quiet, with neither an answer nor a failure, and the loop still returns.
TEST_F(ScanLoop, AbandoningAtTheEndCutsOffAnAnswerUnderWay) {
    // The server sends two fragments and then holds the connection: only a
    // cut-off ends the request.
    ChatReply reply = ChatReply::stream({"答案：", "B"});
    reply.end = ChatReply::End::Stall;
    server.push(reply);
    auto w = make(config());
    QObject::connect(w.get(), &ScanWorker::delta, [&] { w->control()->abandon(); });
    pacer->on_sleep = [](double) {};
    w->loop();

    EXPECT_TRUE(rec.loop_returned);
    // At least one fragment must have arrived, since the cut-off hangs on it. How many get through
    // is left open.
    EXPECT_FALSE(rec.deltas.empty());
    EXPECT_TRUE(rec.answers.empty()) << "nothing is delivered after the end";
    EXPECT_TRUE(rec.failures.empty()) << "a cut-off at the end is no failure";
}

// A stop that comes as the request goes out lets it finish: the answer is
// still delivered, by text and by picture alike.
TEST_F(ScanLoop, AStopLetsAModelRequestThatHasNotBegunToAnswerFinish) {
    struct Case {
        const char* name;
        Json extra;
        const char* path_state;
    };
    const Case cases[] = {
        {"text", Json::object(), "请求 AI…"},
        {"picture", {{"vision_model", "vl-model"}, {"vision_mode", "always"}}, "看图作答…"},
    };
    for (const auto& c : cases) {
        scene = Scene{};
        const size_t before = server.requests().size();
        auto w = make(config(c.extra));
        QObject::connect(w.get(), &ScanWorker::state, [&](const QString& text) {
            // This state is reported before the request goes out, so the stop is already in force
            // when the request starts. The path's own text is matched because a stop at an earlier
            // state would test something else.
            if (text == QString::fromUtf8(c.path_state)) w->control()->stop();
        });
        pacer->on_sleep = [](double) {};
        w->loop();

        EXPECT_TRUE(rec.loop_returned) << c.name;
        // Exactly one request: the stop neither prevents it nor lets another cycle send a second.
        EXPECT_EQ(server.requests().size(), before + 1) << c.name;
        ASSERT_EQ(rec.answers.size(), 1u) << c.name;
        EXPECT_EQ(rec.answers[0].text, kAnswer) << c.name;
        EXPECT_TRUE(rec.failures.empty()) << c.name;
        EXPECT_EQ(rec.states.back().text, "完成") << c.name;
    }
}

// The stop comes after the picture is taken but before it is read. The cycle still runs to its
// outcome, a bank answer or a reported failure, and the single prepare shows that no further cycle
// begins.
TEST_F(ScanLoop, AStopDuringTheCaptureLetsTheCycleFinish) {
    ASSERT_TRUE(question_bank::save(kQuestion, "答案：C 暗反应\n解析：在基质中。"));
    struct Case {
        const char* name;
        bool recognition_fails;
        const char* last_state;
    };
    const Case cases[] = {
        {"bank hit", false, "本地题库命中"},
        {"failure", true, "出错（见下方日志）"},
    };
    for (const auto& c : cases) {
        scene = Scene{};
        scene.recognition_fails = c.recognition_fails;
        auto w = make(config());
        QObject::connect(w.get(), &ScanWorker::after_capture, [&] { w->control()->stop(); });
        pacer->on_sleep = [](double) {};
        testing::internal::CaptureStderr();
        w->loop();
        testing::internal::GetCapturedStderr();

        EXPECT_EQ(rec.states.back().text, c.last_state) << c.name;
        EXPECT_EQ(rec.answers.size(), c.recognition_fails ? 0u : 1u) << c.name;
        EXPECT_EQ(rec.failures.size(), c.recognition_fails ? 1u : 0u) << c.name;
        EXPECT_EQ(count("prepare"), 1) << c.name;
    }
}

// The window answers each capture's request once the overlay is hidden; a
// capture without that answer — none at all, or one for an older request —
// is skipped, and a stop ends the wait for it.
TEST_F(ScanLoop, NoCaptureWithoutTheWindowsWordThatTheOverlayIsHidden) {
    struct Case {
        const char* name;
        std::function<void(ScanWorker&, quint64)> answer;
    };
    const Case cases[] = {
        {"no answer", [](ScanWorker&, quint64) {}},
        {"an answer to the previous request", [](ScanWorker& w, quint64 t) { w.control()->acknowledge_capture(t - 1); }},
    };
    for (const auto& c : cases) {
        scene = Scene{};
        auto pacer = std::make_unique<ScriptedPacer>();
        // Built without make() and its recording, so that nothing but c.answer responds to a
        // capture request.
        ScanWorker w(config(), scan::Region{100, 100, 320, 200}, 0, fake_sources(scene), std::move(pacer));
        int prepares = 0, afters = 0;
        std::thread stopper;
        QObject::connect(&w, &ScanWorker::prepare_capture, [&](quint64 ticket) {
            c.answer(w, ticket);
            // The third request is still waiting when the stop comes.
            if (++prepares == 3)
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(50ms);
                    w.control()->stop();
                });
        });
        QObject::connect(&w, &ScanWorker::after_capture, [&] { ++afters; });
        w.loop();
        // The loop returns only after that stop, so the thread has been started by now. It must be
        // joined before it goes out of scope, because destroying a joinable std::thread ends the
        // program.
        stopper.join();
        EXPECT_EQ(prepares, 3) << c.name;
        EXPECT_EQ(afters, 3) << c.name << ": every request is followed by after_capture";
        EXPECT_TRUE(scene.grabs.empty()) << c.name << ": nothing was captured";
    }
}
