// The main window against a real configuration file, bank and history in a
// private home, with the model faked by a local chat-completions server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "fake_chat_server.h"
#include "home/home_page.h"
#include "main_window/main_window.h"
#include "overlay/answer_overlay.h"
#include "question_bank/question_bank.h"
#include "selector/region_selector.h"
#include "test_env.h"
#include "widgets/dark_box.h"
#include "widgets/key_capture.h"
#include "widgets/win_combo.h"

using test_support::ScopedHome;

namespace {


// The tests call the window's slots directly, as a scan worker, the hotkeys or a dialog would, and
// then read the results back from the log, the overlay, the stored configuration, the bank and the
// history. A question goes in through on_ocr, and the on_answer, on_failed or apply_correction
// that follows is judged against it, so the order of these calls matters. The tests that ask again
// use a local server and wait for the state label, because the answer arrives through the event
// loop. Each test has its own home, so nothing stored by one is seen by the next.
class MainWindowTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The home member is already
    // constructed at this point, so the bank is made inside the private home.
    void SetUp() override { ASSERT_TRUE(question_bank::init_db()); }

    // The window's record is loaded at construction: write the file first.
    std::unique_ptr<MainWindow> window_with(const std::function<void(Json&)>& change) {
        config_store::update(change);
        return std::make_unique<MainWindow>();
    }

    static QString log_of(MainWindow& w) { return w.home()->log->toPlainText(); }
    // Reads the configuration from the store again instead of asking the window, so a change that
    // was made only in the window's own copy shows up as a failure.
    static Json stored() { return config_store::load(); }

    // Outlives the windows: they are locals of the test bodies and are destroyed before the
    // fixture.
    ScopedHome home;
};

// A stem and four options, each on its own line. Option B's wording is what the completion tests
// expect to find behind a bare "B".
constexpr const char* kChoice = "下列函数中，哪个是减函数\nA．上升的直线\nB．下降的直线\nC．水平的直线\nD．竖直的直线";

}  // namespace

TEST_F(MainWindowTest, StartingNeedsAKeyAndATarget) {
    auto w = window_with([](Json&) {});
    w->start_run();
    EXPECT_FALSE(w->running());
    EXPECT_EQ(w->home()->state->text(), "未配置 API Key");
    EXPECT_TRUE(log_of(*w).contains("还没配 API Key，先点右上角「设置」"));

    // With a key present, starting gets past the first check. A region of 0×0 counts as no target,
    // so the state names the range and no longer the key.
    auto w2 = window_with([](Json& c) {
        c["api_key"] = "sk-x";
        c["region"] = {{"left", 0}, {"top", 0}, {"width", 0}, {"height", 0}};
    });
    w2->start_run();
    EXPECT_FALSE(w2->running());
    EXPECT_EQ(w2->home()->state->text(), "未选监控范围");
}

TEST_F(MainWindowTest, ADamagedBankIsToldInTheLogOnce) {
    {
        // Overwrites the valid bank that SetUp made. The inner scope closes the file, so the bytes
        // are on disk before init_db runs again.
        QFile f(QString::fromStdString(question_bank::db_path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    ASSERT_FALSE(question_bank::init_db());  // as at the start of the program
    auto w = window_with([](Json&) {});
    const QString told = QString::fromStdString(question_bank::file_problem());
    // Guards the counts below: counting an empty text in the log would prove nothing.
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(log_of(*w).count(told), 1) << log_of(*w).toStdString();
    // Opening the bank page is a second occasion to report the damage; the count must stay at one.
    w->show_page("bank");
    EXPECT_EQ(log_of(*w).count(told), 1);
}

TEST_F(MainWindowTest, FramingARegionLeavesWindowModeAndIsStored) {
    auto w = window_with([](Json& c) {
        c["src"] = "window";
        c["win_hwnd"] = 42;
        c["win_title"] = "别的窗口";
        c["win_ratio"] = {{"x", 0.1}, {"y", 0.1}, {"w", 0.5}, {"h", 0.5}};
    });
    EXPECT_TRUE(w->home()->target->text().startsWith("窗口：别的窗口"));
    w->on_region({{"left", 10}, {"top", 20}, {"width", 300}, {"height", 200}});
    // The window's copy and the stored one must agree: both lose the window's id and title, not
    // just the "src" switch.
    for (const Json& cfg : {w->cfg(), stored()}) {
        EXPECT_EQ(cfg["src"], "region");
        EXPECT_EQ(cfg["region"], Json({{"left", 10}, {"top", 20}, {"width", 300}, {"height", 200}}));
        EXPECT_FALSE(cfg.contains("win_hwnd"));
        EXPECT_FALSE(cfg.contains("win_title"));
        EXPECT_TRUE(cfg.contains("win_ratio")) << "kept, without effect";
    }
    EXPECT_EQ(w->home()->target->text(), "300×200");
    EXPECT_EQ(w->home()->state->text(), "区域已设置");
    EXPECT_TRUE(log_of(*w).contains("已框选：300×200 @ (10,20)"));

    // The frame is stored as fractions of the window's rectangle, here at (10,20) and 1000×500: x
    // = (60-10)/1000 = 0.05, y = (70-20)/500 = 0.1, w = 100/1000 = 0.1, h = 50/500 = 0.1.
    w->on_win_area({{"left", 60}, {"top", 70}, {"width", 100}, {"height", 50}}, {10, 20, 1000, 500});
    EXPECT_EQ(stored()["win_ratio"], Json({{"x", 0.05}, {"y", 0.1}, {"w", 0.1}, {"h", 0.1}}));
}

TEST_F(MainWindowTest, AModelAnswerIsCompletedShownSavedAndRecorded) {
    auto w = window_with([](Json& c) { c["api_key"] = "sk-x"; });
    w->session()->on_ocr(kChoice);
    EXPECT_EQ(w->last_question(), kChoice);
    // The log entry is one line: the line break between the stem and option A has become a space.
    EXPECT_TRUE(log_of(*w).contains("识别到：下列函数中，哪个是减函数 A．上升的直线"));
    // The first piece of an answer is enough to bring up the overlay; it doesn't wait for the
    // whole text.
    w->session()->on_delta("答案：");
    EXPECT_TRUE(w->overlay()->isVisible());
    scan::AnswerOrigin origin;
    // The footer shows the first two counts, input 100 and output 20; the total of 120 doesn't
    // appear in it.
    origin.last_usage = ocr_ai::TokenUsage{100, 20, 120};
    w->session()->on_answer("答案：B\n解析：斜率为负", 2.345, origin);

    // The bare letter gains its option's wording everywhere it goes.
    const QString completed = "答案：B．下降的直线\n解析：斜率为负";
    EXPECT_EQ(w->overlay()->full_text(), completed);
    EXPECT_EQ(w->overlay()->foot()->text(), "AI 2.35s · 输入 100 / 输出 20 tokens");
    const auto hit = question_bank::lookup(kChoice);
    ASSERT_TRUE(hit.has_value());
    // The bank keeps the answer without its "答案：" label and without the analysis, while the
    // history keeps the completed text whole.
    EXPECT_EQ(hit->answer, "B．下降的直线");
    const auto history = config_store::load_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["a"], completed.toStdString());
    // The 2.345 seconds passed in are rounded to two decimals, in the history as well as in the
    // footer.
    EXPECT_EQ(history[0]["cost"], 2.35);
    EXPECT_TRUE(log_of(*w).contains("已存入本地题库"));
}

TEST_F(MainWindowTest, ABankHitIsNotSavedAgainButIsRecorded) {
    auto w = window_with([](Json&) {});
    w->session()->on_ocr("一道已经在题库里的题目");
    scan::AnswerOrigin origin;
    // Only the origin says that this came from the bank; the question was never stored there. The
    // lookup below would therefore find an entry only if on_answer had saved one.
    origin.bank_used = true;
    origin.bank_score = 1.0;
    w->session()->on_answer("答案：A\n解析：旧的", 0.0, origin);
    EXPECT_EQ(w->overlay()->foot()->text(), "本地题库命中 · 相似度 1.00 · 0 token（可点「纠错」改答案）");
    EXPECT_FALSE(question_bank::lookup("一道已经在题库里的题目").has_value());
    const auto history = config_store::load_history();
    ASSERT_EQ(history.size(), 1u);
    // The type is checked separately because a JSON integer 0 would also compare equal to 0.0.
    EXPECT_TRUE(history[0]["cost"].is_number_float());
    EXPECT_EQ(history[0]["cost"], 0.0);
}

TEST_F(MainWindowTest, ACorrectionOverwritesTheBankAndIsMarkedInTheHistory) {
    auto w = window_with([](Json&) {});
    w->session()->on_ocr("需要纠正答案的一道题");
    w->session()->on_answer("答案：A", 1.0, scan::AnswerOrigin{});
    w->apply_correction("答案：C\n解析：改过", w->last_question());
    // The question has no options, so the letter stays bare here, unlike the completed "B" of the
    // choice question.
    EXPECT_EQ(question_bank::lookup("需要纠正答案的一道题")->answer, "C");
    const auto history = config_store::load_history();
    // A correction adds a record and leaves the first answer's in place. The newest record comes
    // first, so index 0 is the correction.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["fixed"], true);
    EXPECT_EQ(history[0]["cost"], 0);
    EXPECT_EQ(w->overlay()->foot()->text(), "已纠错 · 下次同一题直接用新答案");
    EXPECT_TRUE(log_of(*w).contains("已纠错：本地题库和历史都已更新"));
}

TEST_F(MainWindowTest, OverlayPositionIsStoredWithoutLosingOtherKeys) {
    auto w = window_with([](Json&) {});
    // Written after the window loaded its record, so the window's own copy knows nothing of
    // "papers". Storing the position by writing that whole copy back would lose the key.
    config_store::update([](Json& c) { c["papers"] = {{"abcde", {{"key", "k"}}}}; });  // written meanwhile
    w->on_overlay_moved(QPoint(300, 400));
    EXPECT_EQ(stored()["overlay_pos"], Json({300, 400}));
    EXPECT_TRUE(stored().contains("papers"));
}

TEST_F(MainWindowTest, HotkeyNamesAndAliasesReachTheirHandlers) {
    auto w = window_with([](Json&) {});
    // Both names reach the same handler, and since nothing is running each call logs the same
    // line, hence the count of 2.
    for (const char* name : {"pause", "f2"}) w->on_hotkey(name);
    EXPECT_EQ(log_of(*w).count("还没开始"), 2);
    w->on_hotkey("again");
    EXPECT_TRUE(log_of(*w).contains("还没有识别到题目"));
    // The action toggles: the first call shows the overlay, and the call by its other name, "f5",
    // hides it again.
    w->on_hotkey("overlay");
    EXPECT_TRUE(w->overlay()->isVisible());
    w->on_hotkey("f5");
    EXPECT_FALSE(w->overlay()->isVisible());
    w->on_hotkey("f9");  // nothing
}

TEST_F(MainWindowTest, AskingAgainStreamsAModelAnswerAndSupersedesAnOlderAsk) {
    // Declared before the window, so it is destroyed after it and the address in the configuration
    // stays served for as long as the window lives.
    test_support::FakeChatServer server;
    auto w = window_with([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
    });
    w->session()->on_ocr("重问时要回答的题目内容");
    // The first ask stalls; the second one, asked meanwhile, is the one shown.
    server.push(test_support::ChatReply::stall());
    server.push(test_support::ChatReply::stream({"答案：", "新的\n解析：第二次"}));
    w->ask_again();
    // The replies are queued in order. Without this wait the second ask could reach the server
    // first and take the stalled reply meant for the first.
    ASSERT_TRUE(server.wait_for_requests(1)) << "the first ask never reached the server";
    w->ask_again();
    ASSERT_TRUE(test_support::eventually([&] { return w->home()->state->text() == "完成"; })) << log_of(*w).toStdString();
    EXPECT_EQ(w->overlay()->full_text(), "答案：新的\n解析：第二次");
    EXPECT_TRUE(w->overlay()->foot()->text().startsWith("AI "));
    // The time taken varies from run to run, so only the two ends of the footer are compared. No
    // token counts stand between them, as this answer came without usage.
    EXPECT_TRUE(w->overlay()->foot()->text().endsWith("s · 可拖动 / 可纠错"));
    EXPECT_EQ(question_bank::lookup("重问时要回答的题目内容")->answer, "新的");
    EXPECT_TRUE(server.violations().empty());
}

TEST_F(MainWindowTest, AReAskedAnswerBelongsToTheQuestionItWasAskedFor) {
    test_support::FakeChatServer server;
    auto w = window_with([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
    });
    w->session()->on_ocr(kChoice);
    server.push(test_support::ChatReply::stream({"答案：B"}));
    w->ask_again();
    // The worker recognises another question before the re-ask's answer can
    // arrive: its signals are queued to this thread.
    const char* later = "扫描途中识别到的另一道题目";
    // Called before the event loop has run since ask_again, so the new question is in place before
    // the answer is delivered, however fast the server is.
    w->session()->on_ocr(later);
    ASSERT_TRUE(test_support::eventually([&] { return w->home()->state->text() == "完成"; })) << log_of(*w).toStdString();

    // Completed with the options of the question asked, and saved under it.
    const auto saved = question_bank::lookup(kChoice);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->answer, "B．下降的直线");
    EXPECT_FALSE(question_bank::lookup(later).has_value());
    const auto history = config_store::load_history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["q"], kChoice);
    EXPECT_EQ(history[0]["a"], "答案：B．下降的直线");
    // The late answer is filed under its own question but doesn't make that question the current
    // one again.
    EXPECT_EQ(w->last_question(), later);
}

TEST_F(MainWindowTest, AMinimisedWindowIsNotChosen) {
    auto w = window_with([](Json&) {});
    WinCombo* combo = w->home()->windows;
    // Added at the end of the list, which is why the pick below uses count() - 1. The "min" entry
    // in the item's data marks the window as minimised.
    combo->addItem("收起的窗口  ·  800×600（最小化）",
                   QVariantMap{{"id", 77}, {"title", "收起的窗口"}, {"w", 800}, {"h", 600}, {"min", true}});
    QString seen;
    // The message is a modal dialog with its own loop: read and confirm it once it is up.
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget());
        // Ticks that come before the dialog is visible do nothing, and the next one looks again.
        if (!box || !box->isVisible()) return;
        seen = box->windowTitle();
        // Title, badge and text are joined with "|", so one comparison covers the whole message.
        for (const char* part : {"boxBadge", "boxText"})
            if (auto* l = box->findChild<QLabel*>(part)) seen += "|" + l->text();
        press.stop();
        box->ok_button()->click();
    });
    // Has to start before the pick: on_window_pick doesn't return until the dialog is closed, and
    // only this timer closes it.
    press.start();
    w->on_window_pick(combo->count() - 1);
    EXPECT_EQ(seen.toStdString(), "窗口已最小化|i|这个窗口最小化了，先还原再选。") << "an information box";
    for (const Json& cfg : {w->cfg(), stored()}) {
        EXPECT_NE(json::str_of(cfg, "src"), "window");
        EXPECT_FALSE(cfg.contains("win_hwnd"));
    }
    EXPECT_EQ(w->home()->state->text(), "未开始");
    EXPECT_EQ(combo->currentIndex(), 0) << "the list was filled again";
}

TEST_F(MainWindowTest, ClosingTheSelectorBringsTheWindowBackWhereItWas) {
    // Animations are on deliberately: a pop-in on the way back could leave the window away from
    // its place when pos() is read.
    auto w = window_with([](Json& c) { c["animations"] = true; });
    w->move(40, 30);
    w->show();
    const QPoint before = w->pos();
    const Json region = w->cfg()["region"];
    w->select_region();
    EXPECT_FALSE(w->isVisible());
    RegionSelector* selector = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<RegionSelector*>(top)) selector = s;
    ASSERT_NE(selector, nullptr);
    selector->close();  // as Esc does: no rectangle
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), before) << "no pop-in: that is for coming out of the tray";
    // Closing without a rectangle must leave the earlier region as it was.
    EXPECT_EQ(w->cfg()["region"], region);
    EXPECT_EQ(w->home()->state->text(), "未开始");
}

// Framing a new region while a run goes on starts the run over on it; the
// worker of the old run kept its target for life.
TEST_F(MainWindowTest, ANewRegionDuringARunIsWatchedAtOnce) {
    auto w = window_with([](Json& c) {
        c["api_key"] = "sk-x";
        c["region"] = {{"left", 0}, {"top", 0}, {"width", 300}, {"height", 200}};
    });
    std::vector<scan::Region> watched;
    // Called for each worker the session makes, so the size of watched tells how often a run was
    // started, and its entries tell on which region.
    w->session()->set_worker_factory([&](const Json& cfg, scan::Region region, platform::WindowId window) {
        watched.push_back(region);
        // A blank screen: nothing to read, nothing to ask.
        scan::ScanSources still;
        still.make_grabber = [] {
            return scan::ScanSources::Grab([](const scan::Region& r, const scan::ScanSources::OwnWindows&) {
                // The image has the size of the region asked for, as a real grab would.
                QImage blank(r.width, r.height, QImage::Format_RGB32);
                blank.fill(Qt::white);
                return blank;
            });
        };
        still.make_ocr = [] {
            return scan::ScanSources::Recognize([](const QImage&) { return ocr_ai::OcrResult{}; });
        };
        return new scan::ScanWorker(cfg, region, window, still, std::make_unique<scan::SteadyPacer>());
    });
    w->start_run();
    ASSERT_TRUE(w->running());
    // The new region has to lead to a second worker, since the first keeps the region it was built
    // with.
    w->on_region({{"left", 10}, {"top", 20}, {"width", 640}, {"height", 480}});
    EXPECT_TRUE(w->running());
    // Fatal on failure, because the lines below index the second entry.
    ASSERT_EQ(watched.size(), 2u);
    EXPECT_EQ(watched[1].left, 10);
    EXPECT_EQ(watched[1].width, 640);
    EXPECT_TRUE(log_of(*w).contains("监控范围变了，按新的范围重新开始扫描"));

    w->stop_run();
    w->on_region({{"left", 0}, {"top", 0}, {"width", 320}, {"height", 240}});
    EXPECT_FALSE(w->running()) << "framing alone starts nothing";
    EXPECT_EQ(watched.size(), 2u);
}

// The overlay never shows an answer that is not the current question's:
// a new question clears text and footer at once, and a question that gets
// no answer says so instead of leaving "…" under an old footer.
TEST_F(MainWindowTest, TheOverlayNeverShowsAStaleAnswer) {
    auto w = window_with([](Json&) {});
    w->session()->on_ocr("一道已经在题库里的题目");
    scan::AnswerOrigin bank;
    bank.bank_used = true;
    bank.bank_score = 1.0;
    w->session()->on_answer("答案：A\n解析：旧的", 0.0, bank);
    ASSERT_TRUE(w->overlay()->isVisible());
    ASSERT_TRUE(w->overlay()->foot()->text().startsWith("本地题库命中"));

    w->session()->on_ocr(kChoice);
    EXPECT_EQ(w->overlay()->full_text(), "");
    EXPECT_EQ(w->overlay()->foot()->text(), "") << "no bank footer over the next question";

    // The question above is still waiting for its answer, so this failure belongs to it and is
    // told in the footer as well as in the log.
    w->session()->on_failed("HTTPError: 401 Unauthorized: invalid api key");
    EXPECT_EQ(w->overlay()->foot()->text(),
              "没拿到答案：HTTPError: 401 Unauthorized: invalid api key（详情见运行日志，可点「重问」再试）");
    EXPECT_TRUE(log_of(*w).contains("错误：HTTPError: 401 Unauthorized: invalid api key"));
    EXPECT_EQ(w->overlay()->findChild<QLabel*>("overlayAnswer")->text(), "—") << "no waiting mark: nothing comes";

    // A failure with no question waiting (the screen could not be read)
    // leaves what is shown alone.
    w->session()->on_ocr("第三道题目的题干文字");
    // This answer settles the third question, so the failure that follows has no question to
    // belong to.
    w->session()->on_answer("答案：B", 1.0, scan::AnswerOrigin{});
    const QString footer = w->overlay()->foot()->text();
    w->session()->on_failed("CaptureError: cannot read the screen region");
    EXPECT_EQ(w->overlay()->foot()->text(), footer);
    EXPECT_EQ(w->overlay()->full_text(), "答案：B");
}

// While the dialog that asks for a new hotkey is up, the key pressed is the
// dialog's: no action runs.
// The hint under the log names the keys in force, also after new keys
// were saved.
TEST_F(MainWindowTest, TheHintLineFollowsTheConfiguredKeys) {
    // Only one key is changed; the others keep their defaults, which is why F2 still stands next
    // to F9.
    auto w = window_with([](Json& c) { c["hotkeys"]["region"] = "F9"; });
    EXPECT_TRUE(w->home()->keys->text().startsWith("F9 框选 · F2 暂停")) << w->home()->keys->text().toStdString();
    config_store::update([](Json& c) { c["hotkeys"]["overlay"] = "F11"; });
    // The window doesn't see the store change by itself: the hint is rebuilt from the record
    // handed over here.
    w->on_settings_saved(config_store::load());
    EXPECT_TRUE(w->home()->keys->text().contains("F11 答案窗")) << w->home()->keys->text().toStdString();
    EXPECT_FALSE(w->home()->keys->text().contains("F5"));
}

TEST_F(MainWindowTest, HotkeysAreQuietWhileANewKeyIsAskedFor) {
    auto w = window_with([](Json&) {});
    {
        // Being shown is enough to silence the hotkeys; no key has to be pressed in the dialog.
        // The end of the scope destroys it, and the next "pause" acts again.
        KeyCapture dialog;
        dialog.show();
        w->on_hotkey("pause");
        w->on_hotkey("overlay");
        EXPECT_FALSE(log_of(*w).contains("还没开始"));
        EXPECT_FALSE(w->overlay()->isVisible());
    }
    w->on_hotkey("pause");
    EXPECT_TRUE(log_of(*w).contains("还没开始")) << "the dialog gone, hotkeys act again";
}
