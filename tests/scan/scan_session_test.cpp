// The scan session without any window: a run over a fake screen and OCR
// engine, the model faked by the local chat-completions server, answers
// completed and recorded in the real bank and history of a private home.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "fake_chat_server.h"
#include "jobs/jobs.h"
#include "question_bank/question_bank.h"
#include "scan/scan_session.h"
#include "scan_harness.h"
#include "test_env.h"

using scan::ScanSession;
using test_support::ChatReply;

namespace {

const std::string kChoice = "下列函数中，哪个是减函数\nA．上升的直线\nB．下降的直线\nC．水平的直线\nD．竖直的直线";

ScanSession::WorkerFactory fake_screen(const std::string& text) {
    return [text](const Json& cfg, scan::Region region, platform::WindowId window) {
        return new scan::ScanWorker(cfg, region, window, scan_test::still_screen(text, 0.95),
                                    std::make_unique<scan::SteadyPacer>());
    };
}

// The stored defaults with the fake model and a small region to watch.
Json run_config(const test_support::FakeChatServer& server) {
    Json cfg = config_store::load();
    cfg["api_key"] = server.api_key();
    cfg["base_url"] = server.base_url();
    cfg["region"] = {{"left", 0}, {"top", 0}, {"width", 200}, {"height", 100}};
    return cfg;
}

// A session over the still screen showing kChoice, the fake model answering
// it with the bare letter.
class ScanSessionRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(question_bank::init_db());
        server.set_default(ChatReply::stream({"答案：B", "\n解析：斜率为负"}));
        session = std::make_unique<ScanSession>(run_config(server));
        session->set_worker_factory(fake_screen(kChoice));
    }

    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    std::unique_ptr<ScanSession> session;
};

}  // namespace

TEST_F(ScanSessionRun, ARunIsAnsweredCompletedAndRecordedWithoutAWindow) {
    std::vector<std::string> seen;
    QObject::connect(session.get(), &ScanSession::prepare_capture, [&] { seen.push_back("prepare"); });
    QObject::connect(session.get(), &ScanSession::question, [&] { seen.push_back("question"); });
    QObject::connect(session.get(), &ScanSession::answer, [&](const QString& text, double, const scan::AnswerOrigin&, bool) {
        seen.push_back("answer:" + text.toStdString());
    });
    session->start();
    ASSERT_TRUE(session->running());
    ASSERT_TRUE(test_support::eventually([] { return !config_store::load_history().empty(); }, 60000));
    session->stop();
    EXPECT_FALSE(session->running());

    // The hand-over came before the capture; the answer was completed
    // before anyone saw it, and recorded so.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "prepare");
    const std::vector<std::string> after(seen.begin() + 1, seen.end());
    EXPECT_EQ(std::count(after.begin(), after.end(), "question"), 1);
    const std::string completed = "答案：B．下降的直线\n解析：斜率为负";
    EXPECT_EQ(after.back(), "answer:" + completed);
    EXPECT_EQ(question_bank::lookup(kChoice)->answer, "B．下降的直线");
    EXPECT_EQ(config_store::load_history()[0]["a"], completed);
    EXPECT_EQ(session->last_question(), kChoice);
    jobs::wait_all();
}

TEST(ScanSession, AnAskStillRunningWhenTheSessionEndsDeliversNothing) {
    test_support::ScopedHome home;
    ASSERT_TRUE(question_bank::init_db());
    test_support::FakeChatServer server;
    server.push(ChatReply::stall());
    Json cfg = config_store::load();
    cfg["api_key"] = server.api_key();
    cfg["base_url"] = server.base_url();
    {
        ScanSession session(cfg);
        session.on_ocr(QString::fromStdString(kChoice));
        session.ask_again();
        ASSERT_TRUE(test_support::eventually([&] { return !server.requests().empty(); }));
        EXPECT_EQ(jobs::running(), 1);
    }
    // Gone with its session: the request is abandoned and can be waited for.
    jobs::cancel_all();
    jobs::wait_all();
    QCoreApplication::processEvents();
    EXPECT_EQ(jobs::running(), 0);
    EXPECT_TRUE(config_store::load_history().empty());
}

TEST(ScanSession, ACorrectionTheBankRefusesIsStillRecordedInTheHistory) {
    test_support::ScopedHome home;
    // A folder where the bank file belongs: no connection can open it.
    ASSERT_TRUE(QDir().mkpath(home.appdata() + "/Solvara/bank.db"));
    ScanSession session(config_store::load());
    std::vector<QString> lines;
    bool corrected = false;
    QObject::connect(&session, &ScanSession::log, [&](const QString& l) { lines.push_back(l); });
    QObject::connect(&session, &ScanSession::corrected, [&] { corrected = true; });
    session.on_ocr(QString::fromStdString(kChoice));
    session.apply_correction(session.last_question(), "答案：C\n解析：改过");

    const auto history = config_store::load_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["a"], "答案：C\n解析：改过");
    EXPECT_EQ(history[0]["fixed"], true);
    EXPECT_EQ(lines.back(), "纠错保存失败：题库没有存下这条答案");
    EXPECT_FALSE(corrected) << "the overlay does not claim the bank has it";
}

// Stopping while the model is being asked: the run ends at once for the
// window, and the answer still arrives and is recorded.
TEST_F(ScanSessionRun, AStopWhileTheModelIsAskedStillRecordsItsAnswer) {
    QObject::connect(session.get(), &ScanSession::state, [&](const QString& text) {
        if (text == "请求 AI…") session->stop();
    });
    session->start();
    ASSERT_TRUE(test_support::eventually([] { return !config_store::load_history().empty(); }, 60000));
    EXPECT_FALSE(session->running());
    EXPECT_EQ(config_store::load_history()[0]["a"], "答案：B．下降的直线\n解析：斜率为负");
    jobs::wait_all();
}

// An answer the model did not finish, or one with no text, is a failure the
// window shows (the overlay would wait for it forever), and it is kept
// nowhere: not in the history, not in the bank to be served again.
TEST_F(ScanSessionRun, AnAnswerThatIsNotWholeIsShownAsAFailureAndKeptNowhere) {
    ChatReply cut = ChatReply::stream({"答案：", "B", " 下降"});
    cut.end = ChatReply::End::Cut;
    struct Case {
        const char* name;
        ChatReply reply;
        std::string failure;
    };
    const Case cases[] = {
        {"cut off", cut, "ConnectionError: 回答没传完连接就断了（没有收到结束标记）：检查网络，或稍后再试"},
        {"[DONE] alone",
         ChatReply::raw({"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\ndata: [DONE]\n\n"}),
         "BadResponseError: 模型回了空内容：检查模型名，或换一个模型再试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_default(c.reply);
        session = std::make_unique<ScanSession>(run_config(server));
        session->set_worker_factory(fake_screen(kChoice));
        std::vector<std::string> failures;
        int answers = 0;
        QObject::connect(session.get(), &ScanSession::answer_failed,
                         [&](const QString& text) { failures.push_back(text.toStdString()); });
        QObject::connect(session.get(), &ScanSession::answer, [&] { ++answers; });

        session->start();
        ASSERT_TRUE(test_support::eventually([&] { return !failures.empty(); }, 60000));
        session->stop();
        // Asking again meets the same answer.
        session->ask_again();
        ASSERT_TRUE(test_support::eventually([&] { return failures.size() == 2; }, 60000));

        EXPECT_EQ(failures, (std::vector<std::string>{c.failure, c.failure}));
        EXPECT_EQ(answers, 0);
        EXPECT_TRUE(config_store::load_history().empty());
        EXPECT_FALSE(question_bank::lookup(kChoice));
        jobs::wait_all();
    }
}

TEST_F(ScanSessionRun, ARectangleWithoutWidthOrHeightIsNoTarget) {
    for (const Json& region : {Json{{"left", 0}, {"top", 0}, {"width", 0}, {"height", 100}},
                               Json{{"left", 0}, {"top", 0}, {"width", 200}, {"height", 0}}}) {
        Json cfg = session->config();
        cfg["region"] = region;
        session->set_config(cfg);
        std::vector<std::string> states;
        const auto watch = QObject::connect(session.get(), &ScanSession::state,
                                            [&](const QString& text, const QString&) { states.push_back(text.toStdString()); });
        session->start();
        QObject::disconnect(watch);
        EXPECT_FALSE(session->running()) << region.dump();
        if (session->running()) session->stop();
        EXPECT_EQ(states, std::vector<std::string>{"未选监控范围"}) << region.dump();
    }
}
