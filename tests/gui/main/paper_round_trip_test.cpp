// A paper's whole way through the real program and the real companion
// service: published from the bank page, opened by its link in a second
// start, answered, graded (by the answer rules and by the fake model),
// saved back into the bank, and its attempts seen on the dashboard.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QUrl>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/app_constants.h"
#include "app/app_entry.h"
#include "app/single_instance.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "fake_chat_server.h"
#include "main_window/main_window.h"
#include "online_quiz/online_quiz.h"
#include "option_boxes.h"
#include "pages/bank/bank_page.h"
#include "pages/paper_hub_page.h"
#include "pages/papers/dash_choice_dialog.h"
#include "pages/papers/dash_dialog.h"
#include "pages/papers/online_page.h"
#include "pages/papers/share_dialog.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "theme/theme.h"

// Failures show texts, not UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using test_support::ChatReply;
using test_support::eventually;
using test_support::OptionBox;

class PaperRoundTrip : public server_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(question_bank::init_db());
        base_ = process().base();
        config_store::update([&](Json& c) { c["service_base"] = base_; });
    }

    std::string base_;
    test_support::FakeChatServer chat;
};

}  // namespace

TEST_P(PaperRoundTrip, APaperFromTheBankIsOpenedByItsLinkAnsweredSavedAndSeenOnTheDashboard) {
    // Oldest first: the bank lists them newest first, and so does the paper.
    ASSERT_TRUE(question_bank::add_manual("简述光合作用的意义。", "把光能转化为化学能，并放出氧气", "").ok);
    ASSERT_TRUE(question_bank::add_manual("水的化学式是 ____", "H2O", "两个氢原子和一个氧原子").ok);
    ASSERT_TRUE(question_bank::add_manual("下列哪个数是质数？\nA. 4\nB. 7\nC. 9", "B", "7 只能被 1 和它本身整除").ok);

    SingleInstance instance(SingleInstance::socket_path(app::SINGLE_NAME));
    ASSERT_TRUE(instance.listen());
    MainWindow w;
    app::serve_handover(instance, w);

    // Published from the bank page with every question ticked.
    w.open_bank();
    BankPage* bank = w.bank();
    ASSERT_EQ(bank->list()->count(), 3);
    for (int r = 0; r < 3; ++r) bank->list()->item(r)->setCheckState(Qt::Checked);
    bank->ask_text = [](const QString&, const QString&, const QString&) -> std::optional<QString> { return "期末小测"; };
    QString link, key;
    bank->open_dialog = [&](QDialog& d) {
        auto* shared = qobject_cast<ShareDialog*>(&d);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->windowTitle(), "在线试卷已生成");
        link = shared->link_field()->text();
        ASSERT_NE(shared->key_field(), nullptr);
        key = shared->key_field()->text();
    };
    bank->share_paper();
    ASSERT_TRUE(eventually([&] { return !link.isEmpty(); })) << bank->status()->text().toStdString();
    const std::string code = online_quiz::code_from(link).toStdString();
    ASSERT_EQ(link.toStdString(), base_ + "/s/" + code);

    // As on a taker's own computer: the bank starts without the paper's questions.
    ASSERT_TRUE(question_bank::clear());
    // The model is set up after the window started: grading reads the settings afresh.
    config_store::update([&](Json& c) {
        c["api_key"] = chat.api_key();
        c["base_url"] = chat.base_url();
    });

    // A second start with the link hands it to this window.
    w.show_page("home");
    QProcess second;
    second.setProcessEnvironment(home_->process_environment());
    second.start(test_support::built_program("solvara"), {link});
    ASSERT_TRUE(eventually([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    OnlinePage* page = w.hub()->online();
    // Offscreen there is no display for the web view: the window's page is the text variant.
    ASSERT_FALSE(page->uses_web());
    ASSERT_TRUE(eventually([&] { return page->questions().size() == 3; })) << page->tip_line()->text().toStdString();
    EXPECT_EQ(w.findChild<QStackedWidget*>()->currentWidget(), static_cast<QWidget*>(w.hub()));
    EXPECT_EQ(w.hub()->current_tab(), "online");
    EXPECT_EQ(page->link_field()->text().toStdString(), code);
    EXPECT_EQ(page->tip_line()->text(), "《期末小测》· 3 题 · 共 9 分");
    const char* const entries[] = {"1. 选择题", "2. 填空题", "3. 简答题"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page->question_list()->item(i)->text(), entries[i]);
    EXPECT_TRUE(page->question_view()->toPlainText().contains("下列哪个数是质数？"));

    // Picks on the choice question: a wrong one red with the right one framed green, then the right one.
    const QString green = "#2ea043", red = "#d9534f", plain = "#30363d";
    const struct {
        const char* link;
        std::vector<OptionBox> shown;
    } picks[] = {
        {"pick:A", {{"A．4", red, red}, {"B．7", green, ""}, {"C．9", plain, ""}}},
        {"pick:B", {{"A．4", plain, ""}, {"B．7", green, green}, {"C．9", plain, ""}}},
    };
    for (const auto& p : picks) {
        page->follow_link(QUrl(p.link));
        const auto seen = test_support::option_boxes(page->question_view()->document());
        ASSERT_EQ(seen.size(), p.shown.size()) << p.link;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].text, p.shown[i].text) << p.link;
            EXPECT_EQ(seen[i].border, p.shown[i].border) << p.link << " " << seen[i].text.toStdString();
            EXPECT_EQ(seen[i].background, p.shown[i].background) << p.link << " " << seen[i].text.toStdString();
        }
    }

    // The blank by the answer rules (no model asked), the short answer by the model.
    chat.push(ChatReply::completion(R"({"score": 80, "verdict": "基本对", "comment": "少说了放出氧气"})"));
    const struct {
        int row;
        const char* answer;
        const char* hint;
        const char* panel;
        size_t asked;
    } answers[] = {
        {1, " h2o ", "与参考答案一致", "AI 判分：100 分 · 对\n与参考答案一致\n答案", 0},
        {2, "把光能变成化学能", "80 分 · 少说了放出氧气", "AI 判分：80 分 · 基本对\n少说了放出氧气\n答案", 1},
    };
    for (const auto& a : answers) {
        page->question_list()->setCurrentRow(a.row);
        page->answer_field()->setText(a.answer);
        page->grade();
        ASSERT_TRUE(eventually([&] { return page->grade_button()->isEnabled(); })) << a.answer;
        EXPECT_EQ(page->grade_hint()->text(), a.hint);
        EXPECT_FALSE(page->answer_panel()->isHidden()) << a.answer;
        EXPECT_TRUE(page->answer_panel()->toPlainText().startsWith(a.panel)) << page->answer_panel()->toPlainText().toStdString();
        EXPECT_EQ(chat.requests().size(), a.asked) << a.answer;
    }
    ASSERT_EQ(chat.requests().size(), 1u);
    EXPECT_NE(chat.requests()[0].body.find("把光能变成化学能"), std::string::npos);
    EXPECT_TRUE(chat.violations().empty());

    page->save_all();
    EXPECT_EQ(page->status_line()->text(), "已收藏 3 题 ✓");
    std::map<std::string, question_bank::Item> saved;
    for (const auto& item : question_bank::items()) saved[item.answer] = item;
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.at("B").q_text, "下列哪个数是质数？\nA．4\nB．7\nC．9");
    EXPECT_EQ(saved.at("B").solution, "7 只能被 1 和它本身整除");
    EXPECT_EQ(saved.at("H2O").q_text, "水的化学式是 ____");
    EXPECT_EQ(saved.at("H2O").solution, "两个氢原子和一个氧原子");
    EXPECT_EQ(saved.at("把光能转化为化学能，并放出氧气").q_text, "简述光合作用的意义。");

    // What the quiz page reports for its takers, then the dashboard from the bank page.
    for (const char* uid : {"u1", "u1", "u2"}) ASSERT_EQ(post("/api/view", {{"code", code}, {"uid", uid}}).body["ok"], true);
    for (const auto& [uid, score, dur] : {std::tuple{"u1", 7.0, 95.0}, std::tuple{"u2", 9.0, 40.0}})
        ASSERT_EQ(post("/api/attempt", {{"code", code}, {"uid", uid}, {"device", "Android · 微信"}, {"score", score},
                                        {"total", 9}, {"dur", dur}})
                      .body["ok"],
                  true);
    QString dash_title, dash_status, dash_text;
    bank->open_dialog = [&](QDialog& d) {
        if (auto* dash = qobject_cast<DashDialog*>(&d)) {
            dash_title = dash->windowTitle();
            EXPECT_TRUE(eventually([&] { return !dash->loading(); }));
            dash_status = dash->status()->text();
            dash_text = dash->view()->toPlainText();
            return;
        }
        auto* choice = qobject_cast<DashChoiceDialog*>(&d);
        ASSERT_NE(choice, nullptr);
        ASSERT_EQ(choice->list()->count(), 1);
        choice->open_button()->click();
    };
    bank->open_dash();
    EXPECT_EQ(dash_title, "试卷后台 · 期末小测");
    EXPECT_EQ(dash_status, "《期末小测》 共 3 题 · 浏览 3 · 作答 2 人 / 2 次");
    for (const char* expected : {"Android · 微信", "1 分 35 秒", "40 秒", "7 / 9", "9 / 9"})
        EXPECT_TRUE(dash_text.contains(QString::fromUtf8(expected))) << expected << "\n" << dash_text.toStdString();

    DashDialog wrong(nullptr, QString::fromStdString(code), key + "x", "期末小测", theme::theme_colors(theme::LIGHT));
    ASSERT_TRUE(eventually([&] { return !wrong.loading(); }));
    EXPECT_EQ(wrong.status()->text(), "加载失败：作者密钥不对");
}

INSTANTIATE_TEST_SUITE_P(Storage, PaperRoundTrip, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
