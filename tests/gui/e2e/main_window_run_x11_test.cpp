// One whole run as a user has it: a question shows in another program's
// window on a real X desktop, the main window watches that window, the real
// OCR reads it, the (faked) model streams its answer into the overlay, and
// the answer lands in the bank and the history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "bank/question_bank.h"
#include "config/config_store.h"
#include "fake_chat_server.h"
#include "main/home_page.h"
#include "main/main_window.h"
#include "overlay/answer_overlay.h"
#include "test_env.h"
#include "test_main.h"
#include "x_session.h"

namespace {

// The X server (Xvfb + openbox) outlives every test; QApplication needs it
// before it exists, and it goes only after the application object.
std::unique_ptr<test_support::XSession> desktop;
const bool hooked = test_support::set_main_hooks({
    [] {
        desktop = std::make_unique<test_support::XSession>();
        if (!desktop->ok()) {
            std::fprintf(stderr, "%s\n", desktop->error().toUtf8().constData());
            return false;
        }
        ::setenv("DISPLAY", desktop->display().toUtf8().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    },
    {},
    [] { desktop.reset(); },
});

}  // namespace

TEST(MainWindowRun, AQuestionOnScreenIsAnsweredIntoTheOverlayBankAndHistory) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    server.set_default(test_support::ChatReply::stream({"答案：", "B\n解析：", "2 是偶数"}));

    QProcess question;
    const auto window_id = static_cast<long long>(desktop->start_window(
        question, "test_window", {"--size", "760x360", "--pos", "40,40", "练习题", "下列哪个数是偶数\nA．1\nB．2\nC．3\nD．5"}));
    ASSERT_GT(window_id, 0) << "the question window did not show";

    config_store::update([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
        c["src"] = "window";
        c["win_hwnd"] = window_id;
        c["win_title"] = "练习题";
        c["scan_interval"] = 0.3;
    });
    ASSERT_TRUE(question_bank::init_db());
    MainWindow window;
    window.show();
    window.start_run();
    ASSERT_TRUE(window.running());

    const bool answered = test_support::eventually(
        [&] { return window.overlay()->full_text().contains("解析：2 是偶数") && window.home()->state->text() == "完成"; },
        60000);
    ASSERT_TRUE(answered) << window.home()->log->toPlainText().toStdString();
    EXPECT_TRUE(window.overlay()->isVisible());
    EXPECT_TRUE(window.overlay()->full_text().startsWith("答案：B"));
    EXPECT_TRUE(window.overlay()->foot()->text().startsWith("AI "));
    EXPECT_TRUE(window.last_question().find("偶数") != std::string::npos) << window.last_question();

    const auto hit = question_bank::lookup(window.last_question());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->solution, "2 是偶数");
    const auto history = config_store::load_history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(json::str_of(history[0], "q"), window.last_question());
    EXPECT_TRUE(server.violations().empty());

    window.stop_run();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.home()->state->text(), "已停止");
    question.kill();
    question.waitForFinished(3000);
}
