// The paper page's text variant against the real companion service: opening
// by link, picks, grading by the answer rules and by the (fake) chat model,
// saving into a real bank file, late results, and service text kept as text.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config_store/configuration.h"
#include "fake_chat_server.h"
#include "fake_paper_service.h"
#include "jobs/jobs.h"
#include "online_quiz/online_quiz.h"
#include "online_quiz/paper_service.h"
#include "option_boxes.h"
#include "pages/papers/online_page.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "theme/theme.h"

// Failures show texts, not UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using test_support::ChatReply;
using test_support::eventually;

// The raw string keeps both backslashes of \\frac, and the JSON parser turns them into one, which
// is what the expected texts below spell. The scores 3 + 2 + 2.5 + 1.5 add up to the total of 9.
// The title has a space at each end, and the judge question has an empty answer but a stem ending
// in （对）; later tests rely on both.
const Json kPaper = Json::parse(R"({"title": " 函数与导数 · 单元测验 ", "total": 9.0, "used": "0 分 0 秒", "logo": "",
  "author": "", "exam": {"enabled": false}, "questions": [
  {"type": "choice", "typeName": "选择题", "stem": "设 $f(x)=\\frac{1}{2}x^2$，则 $f'(1)$ 等于？", "score": 3.0,
   "options": [{"label": "A", "text": "$\\frac{1}{2}$"}, {"label": "B", "text": "$1$"}, {"label": "C", "text": "$2$"}],
   "answer": "B", "answerMd": "B", "analysis": "$f'(x)=x$", "img": "", "imgW": 0, "imgH": 0},
  {"type": "judge", "typeName": "判断题", "stem": "$e^{i\\pi}+1=0$ 成立。（对）", "score": 2.0, "options": [],
   "answer": "", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0},
  {"type": "blank", "typeName": "填空题", "stem": "$\\int_0^1 x\\,dx$ = ____", "score": 2.5, "options": [],
   "answer": "1/2", "answerMd": "", "analysis": "面积", "img": "", "imgW": 0, "imgH": 0},
  {"type": "short", "typeName": "计算题", "stem": "求 $\\lim_{x\\to0}\\frac{\\sin x}{x}$", "score": 1.5,
   "options": [], "answer": "1", "answerMd": "**1**", "analysis": "重要极限", "img": "", "imgW": 0, "imgH": 0}]})");

// Builds the smallest paper these tests need: one short question worth 1 point, without a total or
// a typeName.
Json paper_titled(const std::string& title, const std::string& stem) {
    return {{"title", title},
            {"questions", Json::array({{{"type", "short"}, {"stem", stem}, {"answer", "1"}, {"score", 1}}})}};
}

std::vector<test_support::OptionBox> boxes(QTextBrowser* view) { return test_support::option_boxes(view->document()); }

// Each test gets its own fixture object, so the fake chat model starts with an empty request list
// and counts such as requests().size() begin at zero.
class OnlinePageTest : public server_test::ServiceTest {
protected:
    // The base class goes first because base() reads its process_. The page takes the service
    // address from the configuration, so that is written before a test builds a page.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(question_bank::init_db());
        use_service(base());
    }

    std::string base() const { return process_->base(); }
    void use_service(const std::string& address) {
        config_store::update([&](Json& c) {
            c["service_base"] = address;
            c["api_key"] = chat.api_key();
            c["base_url"] = chat.base_url();
        });
    }
    // Publishes the paper through the same share call the application uses, so opening the
    // returned link covers the whole way there and back.
    std::string link_of(const Json& doc) { return online_quiz::share(base(), doc, "PC-测试机"); }

    // Fixes the text variant, so that what is shown can be read from QTextBrowser documents, and
    // the dark theme, whose colours the option tests compare.
    std::unique_ptr<OnlinePage> page() {
        return std::make_unique<OnlinePage>(theme::theme_colors(theme::DARK), OnlinePage::Variant::text);
    }
    // Opens `link` and waits for the answer.
    static void open(OnlinePage& p, const QString& link) {
        p.load_code(link);
        // The open button is the sign of completion: it is disabled while a fetch runs and enabled
        // again on success and on failure alike. A link without a code starts no fetch, so the
        // wait ends at once. A failed ASSERT here leaves only this helper; the calling test goes
        // on.
        ASSERT_TRUE(eventually([&] { return p.open_button()->isEnabled(); })) << p.tip_line()->text().toStdString();
    }
    static void grade(OnlinePage& p, int row, const QString& answer) {
        p.question_list()->setCurrentRow(row);
        // A list widget emits no row change when the row is already current, so setCurrentRow
        // alone would leave the last grading's hint and panel in place.
        p.show_question(row);  // afresh, also on the same row
        p.answer_field()->setText(answer);
        p.grade();
        // An answer settled without the model leaves the button enabled, so this returns at once;
        // otherwise it waits for the model's reply.
        ASSERT_TRUE(eventually([&] { return p.grade_button()->isEnabled(); }));
    }
    static QString text_of(QTextBrowser* view) { return view->toPlainText(); }

    test_support::FakeChatServer chat;
};

}  // namespace

TEST_P(OnlinePageTest, OpensAPaperByItsLinkAndShowsItsFirstQuestion) {
    // Without a display the web view cannot draw: the page goes without.
    EXPECT_FALSE(OnlinePage(theme::theme_colors(theme::DARK)).uses_web());
    auto p = page();
    EXPECT_EQ(p->objectName(), "onlinePage");
    EXPECT_FALSE(p->uses_web());
    EXPECT_EQ(p->link_field()->placeholderText(),
              QString::fromStdString("粘贴分享链接：" + base() + "/s/xxxxxx 或 solvara://s/xxxxxx"));
    EXPECT_TRUE(text_of(p->question_view()).contains("还没有打开试卷。把同学发你的链接粘到上面，点「打开」。"));
    // A link of blanks only is ignored: no request, no tip and no disabled button.
    p->load_code("   ");  // nothing to open
    EXPECT_TRUE(p->open_button()->isEnabled());
    EXPECT_TRUE(p->tip_line()->isHidden());

    const QString link = QString::fromStdString(link_of(kPaper));
    // Blanks and the line break around a pasted link are cut off, and the field then shows the
    // bare link.
    open(*p, "  " + link + "\n");
    EXPECT_EQ(p->link_field()->text(), link);
    // The document is kept exactly as published, blanks in the title included; only the tip line
    // below shows the title trimmed.
    EXPECT_EQ(p->doc(), kPaper);
    // A whole total such as 9.0 is written without decimals, while a score of 2.5 keeps them
    // further down.
    EXPECT_EQ(p->tip_line()->text(), "《函数与导数 · 单元测验》· 4 题 · 共 9 分");
    ASSERT_EQ(p->question_list()->count(), 4);
    const char* const entries[] = {"1. 选择题", "2. 判断题", "3. 填空题", "4. 计算题"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->question_list()->item(i)->text(), entries[i]);
    EXPECT_EQ(p->status_line()->text(), "已收藏 0 / 4");
    EXPECT_EQ(p->row(), 0);
    const QString first = text_of(p->question_view());
    EXPECT_TRUE(first.contains("第 1 题 · 选择题 · 3 分")) << first.toStdString();
    EXPECT_TRUE(first.contains("A．$\\frac{1}{2}$")) << first.toStdString();
    EXPECT_TRUE(p->grade_row()->isHidden());  // a choice question is not graded
    EXPECT_TRUE(p->answer_panel()->isHidden());

    // Question 3 is a blank to fill in, so the grading row appears, unlike for the choice question
    // before it.
    p->question_list()->setCurrentRow(2);
    EXPECT_TRUE(text_of(p->question_view()).contains("第 3 题 · 填空题 · 2.5 分"));
    EXPECT_FALSE(p->grade_row()->isHidden());
    p->toggle_answer();
    EXPECT_FALSE(p->answer_panel()->isHidden());
    EXPECT_TRUE(text_of(p->answer_panel()).contains("1/2"));
    EXPECT_TRUE(text_of(p->answer_panel()).contains("解析"));
    p->toggle_answer();
    EXPECT_TRUE(p->answer_panel()->isHidden());
}

TEST_P(OnlinePageTest, FailedOpeningsSayWhyAndKeepThePaperShown) {
    auto p = page();
    open(*p, QString::fromStdString(link_of(kPaper)));
    // Row 1 rather than 0, so that a failed opening that reset the selection to the first question
    // would be noticed.
    p->question_list()->setCurrentRow(1);
    struct Case {
        QString link;
        QString tip;  // the start of the tip line
    };
    // The first text holds no code and is refused on the page; the other two carry a well-formed
    // code the service doesn't know, once as a web link and once in the solvara form.
    const Case cases[] = {
        {"看看这张卷子", "链接里没找到试卷 code（应该是 …/s/xxxxxx 这种）"},
        {QString::fromStdString(base() + "/s/zz99zz"), "打开失败：链接不存在或已过期"},
        {"solvara://s/zz99zz", "打开失败：链接不存在或已过期"},
    };
    for (const Case& c : cases) {
        open(*p, c.link);
        EXPECT_EQ(p->tip_line()->text(), c.tip) << c.link.toStdString();
        EXPECT_EQ(p->questions().size(), 4u);
        EXPECT_EQ(p->question_list()->count(), 4);
        EXPECT_EQ(p->row(), 1);
    }
    // A missing code starts no request: the button never went grey.
    p->link_field()->setText("abc");
    // Checked straight after the call, without waiting, so a fetch that had started would show as
    // a disabled button.
    p->open_link();
    EXPECT_TRUE(p->open_button()->isEnabled());

    stop_service();
    open(*p, "abcdef");
    EXPECT_TRUE(p->tip_line()->text().startsWith("打开失败：")) << p->tip_line()->text().toStdString();
    // The reason after the prefix depends on the network error, so the test only asks that there
    // is one.
    EXPECT_GT(p->tip_line()->text().size(), QString("打开失败：").size());
    EXPECT_EQ(p->questions().size(), 4u);
}

TEST_P(OnlinePageTest, AnEmptyPaperSaysSo) {
    auto p = page();
    open(*p, QString::fromStdString(link_of(kPaper)));
    // An empty paper counts as a successful opening: unlike a failed one, it replaces the four
    // questions shown before.
    open(*p, QString::fromStdString(link_of({{"title", "空卷"}, {"questions", Json::array()}})));
    EXPECT_EQ(p->tip_line()->text(), "这份试卷是空的");
    EXPECT_EQ(p->question_list()->count(), 0);
    EXPECT_EQ(p->row(), -1);
    EXPECT_TRUE(text_of(p->question_view()).contains("还没有打开试卷"));
    // With no questions and row -1, both ways of saving must do nothing instead of reaching for a
    // question that isn't there.
    p->save_all();
    p->save_current();
    EXPECT_EQ(question_bank::items().size(), 0u);
}

TEST_P(OnlinePageTest, PickedOptionsShowWhetherTheyWereRight) {
    auto p = page();
    open(*p, QString::fromStdString(link_of(kPaper)));
    // A box's border tells right from wrong, and its background is filled only for the picked
    // option. After picking A where B is right, A is red and filled, B has a green border without
    // a fill, and C stays plain.
    const QString green = "#2ea043", red = "#d9534f", plain = "#30363d";
    const QString green_bg = "#2ea043", red_bg = "#d9534f";
    struct Case {
        int row;
        QString link;
        std::vector<test_support::OptionBox> shown;
    };
    // Two picks on the same row follow each other: after pick:a, pick:B must clear the red from A,
    // so the newer pick replaces the older. The label may come percent-encoded or as plain text.
    const Case cases[] = {
        // a wrong pick (lower case letters count): red, and the right one framed green
        {0, "pick:a", {{"A．$\\frac{1}{2}$", red, red_bg}, {"B．$1$", green, ""}, {"C．$2$", plain, ""}}},
        {0, "pick:B", {{"A．$\\frac{1}{2}$", plain, ""}, {"B．$1$", green, green_bg}, {"C．$2$", plain, ""}}},
        // a judge question without options offers 对 and 错; its answer came from the stem
        {1, "pick:%E5%AF%B9", {{"对．正确", green, green_bg}, {"错．错误", plain, ""}}},
        {1, "pick:错", {{"对．正确", green, ""}, {"错．错误", red, red_bg}}},
    };
    for (const Case& c : cases) {
        p->question_list()->setCurrentRow(c.row);
        p->follow_link(QUrl(c.link));
        const auto seen = boxes(p->question_view());
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(seen.size(), c.shown.size()) << c.link.toStdString();
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].text, c.shown[i].text) << c.link.toStdString();
            EXPECT_EQ(seen[i].border, c.shown[i].border) << c.link.toStdString() << " " << seen[i].text.toStdString();
            EXPECT_EQ(seen[i].background, c.shown[i].background) << c.link.toStdString() << " " << seen[i].text.toStdString();
        }
        // Picking an option also opens the answer panel, without a call to toggle_answer.
        EXPECT_FALSE(p->answer_panel()->isHidden());
        EXPECT_TRUE(text_of(p->answer_panel()).startsWith("答案")) << text_of(p->answer_panel()).toStdString();
    }
    // Other links pick nothing.
    p->question_list()->setCurrentRow(2);
    p->question_list()->setCurrentRow(0);
    const auto before = boxes(p->question_view());
    // These are a link with another scheme, a pick without a label, and a label that no option
    // has. Each must leave the backgrounds as they were.
    for (const char* link : {"https://example.com/pick", "pick:", "pick:1"}) {
        p->follow_link(QUrl(link));
        const auto after = boxes(p->question_view());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].background, before[i].background) << link;
    }
}

TEST_P(OnlinePageTest, GradesByTheAnswerRulesOrAsksTheModel) {
    auto p = page();
    open(*p, QString::fromStdString(link_of(kPaper)));
    struct Case {
        int row;
        QString answer;
        std::optional<ChatReply> reply;
        QString hint;
        QString panel;  // the start of the answer panel; "" when it stays closed
    };
    // 0.5 matches the reference 1/2 by value, blanks ignored, so no model is asked. A model's JSON
    // is found even behind other words, and a missing comment drops that part: the hint is just 85
    // 分 and the panel goes from the verdict to the answer. Replies without JSON and HTTP errors
    // only fill the hint.
    const Case cases[] = {
        {2, "", std::nullopt, "先写你的答案", ""},
        {2, " 0.5 ", std::nullopt, "与参考答案一致", "AI 判分：100 分 · 对\n与参考答案一致\n答案"},
        {3, "2", ChatReply::completion(R"({"score": 30, "verdict": "不对", "comment": "极限是 1"})"), "30 分 · 极限是 1",
         "AI 判分：30 分 · 不对\n极限是 1\n答案"},
        {3, "约等于 1", ChatReply::completion(R"(好的：{"score": 85, "verdict": "基本对"})"), "85 分", "AI 判分：85 分 · 基本对\n答案"},
        {3, "2", ChatReply::completion("我觉得还行"), "判分失败：模型没按要求返回，再试一次", ""},
        {3, "2", ChatReply::error_status(400, "model not found"), "判分失败：HTTPError", ""},
    };
    // Counts the requests the model should have had so far: 0, 0, 1, 2, 3, 4 over the six cases.
    // An empty answer, a match by rule or a second try after a failure would upset it if it sent a
    // request.
    size_t asked = 0;
    for (const Case& c : cases) {
        if (c.reply) {
            // The reply has to be queued before grading starts, since the request may arrive at
            // once.
            chat.push(*c.reply);
            ++asked;
        }
        grade(*p, c.row, c.answer);
        EXPECT_TRUE(p->grade_hint()->text().startsWith(c.hint)) << p->grade_hint()->text().toStdString();
        // The helper shows the question afresh each time, so a panel opened by an earlier case
        // doesn't count here.
        EXPECT_EQ(p->answer_panel()->isHidden(), c.panel.isEmpty()) << c.hint.toStdString();
        if (!c.panel.isEmpty()) {
            EXPECT_TRUE(text_of(p->answer_panel()).startsWith(c.panel)) << text_of(p->answer_panel()).toStdString();
        }
        EXPECT_EQ(chat.requests().size(), asked) << c.hint.toStdString();
    }
    // The model saw the question, the reference and the answer.
    const std::string asked_text = chat.requests().at(0).body;
    EXPECT_NE(asked_text.find("sin x"), std::string::npos);
    EXPECT_NE(asked_text.find("学生答案：2"), std::string::npos);
    EXPECT_TRUE(chat.violations().empty());
}

TEST_P(OnlinePageTest, SavesQuestionsOnceEachIntoTheBankWithTheirOptions) {
    auto p = page();
    open(*p, QString::fromStdString(link_of(kPaper)));
    p->save_current();
    EXPECT_EQ(p->status_line()->text(), "已收藏 ✓（题库里可编辑）");
    EXPECT_EQ(p->question_list()->item(0)->text(), "1. 选择题 ★");
    EXPECT_TRUE(text_of(p->question_view()).contains("★ 已收藏到本地题库"));
    // Saving the same question again reports that it is there and adds no second copy.
    p->save_current();
    EXPECT_EQ(p->status_line()->text(), "这道题已经在题库里了");
    p->question_list()->setCurrentRow(2);
    // Question 1 is already saved, so three of the four remain. The question on display is redrawn
    // too, which is why row 2 shows its star without being selected again.
    p->save_all();
    EXPECT_EQ(p->status_line()->text(), "已收藏 3 题 ✓");
    EXPECT_TRUE(text_of(p->question_view()).contains("★ 已收藏到本地题库"));
    EXPECT_EQ(p->question_list()->item(3)->text(), "4. 计算题 ★");
    p->save_all();
    EXPECT_EQ(p->status_line()->text(), "都已收藏过了");

    auto items = question_bank::items();
    ASSERT_EQ(items.size(), 4u);
    // The four stored answers differ, so they can serve as keys without one item replacing
    // another.
    std::map<std::string, question_bank::Item> by_answer;
    for (const auto& item : items) by_answer[item.answer] = item;
    // A choice question keeps its options; the others are their stems.
    EXPECT_EQ(by_answer.at("B").q_text, "设 $f(x)=\\frac{1}{2}x^2$，则 $f'(1)$ 等于？\nA．$\\frac{1}{2}$\nB．$1$\nC．$2$");
    EXPECT_EQ(by_answer.at("B").solution, "$f'(x)=x$");
    // The judge question's answer, taken from the stem's （对）, is stored as 正确, and the stem keeps
    // its mark. The short question below is stored with its answerMd, not its plain answer.
    EXPECT_EQ(by_answer.at("正确").q_text, "$e^{i\\pi}+1=0$ 成立。（对）");
    EXPECT_EQ(by_answer.at("**1**").solution, "重要极限");

    // The same paper opened again starts afresh on the page; the bank keeps
    // one copy of each question.
    open(*p, p->link_field()->text());
    // The stars belong to the opened paper on the page, not to the bank, so reopening sets the
    // count back to 0 although all four are stored.
    EXPECT_EQ(p->status_line()->text(), "已收藏 0 / 4");
    p->save_all();
    EXPECT_EQ(question_bank::items().size(), 4u);
}

TEST_P(OnlinePageTest, OnlyTheNewestFetchAndGradingCount) {
    // A stand-in service whose first answer comes late: the older paper
    // arrives after the newer one.
    test_support::FakePaperService slow;
    slow.put_paper("oldpaper1", paper_titled("旧卷", "旧题").dump());
    slow.put_paper("newpaper1", kPaper.dump());
    // This queued reply answers the first request, 1.5 seconds late; the next request gets its
    // stored paper without that delay.
    slow.push({200, "application/json", Json{{"ok", true}, {"doc", paper_titled("旧卷", "旧题").dump()}}.dump(),
               std::chrono::milliseconds(1500)});
    use_service(slow.base());
    auto p = page();
    p->load_code("oldpaper1");
    // The older request must have reached the service before the newer one starts, or the newer
    // one could take the delayed reply.
    ASSERT_TRUE(eventually([&] { return slow.requests().size() == 1; }));
    open(*p, "newpaper1");
    EXPECT_EQ(p->tip_line()->text(), "《函数与导数 · 单元测验》· 4 题 · 共 9 分");
    // The late answer must really have come in before the next check. Waiting for the jobs to end
    // and then processing events hands any queued result to the page; without both, the check
    // could pass too early.
    ASSERT_TRUE(eventually([] { return jobs::running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p->tip_line()->text(), "《函数与导数 · 单元测验》· 4 题 · 共 9 分");
    EXPECT_EQ(p->questions().size(), 4u);

    // A grading that comes back after the user went on to another question
    // opens nothing there.
    ChatReply late = ChatReply::completion(R"({"score": 10, "verdict": "错", "comment": "晚到的"})");
    late.delay = std::chrono::milliseconds(1200);
    chat.push(late);
    p->question_list()->setCurrentRow(3);
    p->answer_field()->setText("2");
    p->grade();
    // The row changes only once the request is under way, so the reply is sure to come back to a
    // page showing another question.
    ASSERT_TRUE(chat.wait_for_requests(1));
    p->question_list()->setCurrentRow(2);
    // Moving to another question frees the button at once, while the old grading is still running.
    EXPECT_TRUE(p->grade_button()->isEnabled());
    ASSERT_TRUE(eventually([] { return jobs::running() == 0; }));
    QCoreApplication::processEvents();
    // The late 10 points leave no trace on question 3: the panel stays closed and the hint stays
    // empty.
    EXPECT_TRUE(p->answer_panel()->isHidden());
    EXPECT_EQ(p->grade_hint()->text(), "");

    // Asked twice on one question: the second answer stays.
    chat.push(late);
    // The first reply takes 1.2 seconds and this one has no delay, so the 90 arrives before the
    // 10. The page must go by the order of asking, not of arrival.
    chat.push(ChatReply::completion(R"({"score": 90, "verdict": "对", "comment": "第二次"})"));
    p->question_list()->setCurrentRow(3);
    p->answer_field()->setText("2");
    p->grade();
    // The count covers the whole test: one request from the grading above and the first of these
    // two.
    ASSERT_TRUE(chat.wait_for_requests(2));
    p->grade();
    ASSERT_TRUE(eventually([] { return jobs::running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(p->grade_hint()->text(), "90 分 · 第二次");
    EXPECT_TRUE(text_of(p->answer_panel()).startsWith("AI 判分：90 分"));
    EXPECT_TRUE(p->grade_button()->isEnabled());
}

TEST_P(OnlinePageTest, TextFromTheServiceStaysText) {
    const std::string hostile = "<img src=x onerror=alert(1)>";
    // The options are bare strings, so the page itself gives them the letters A and B. There is no
    // total, so the tip line adds up the scores: 1 + 1 = 2.
    Json doc = {{"title", hostile + "卷"},
                {"questions", Json::array({{{"type", "choice"},
                                            {"typeName", "<b>选</b>"},
                                            {"stem", hostile + " 题干"},
                                            {"options", Json::array({"<i>斜</i>", hostile})},
                                            {"answer", "A"},
                                            {"analysis", "<script>alert(2)</script>"},
                                            {"score", 1}},
                                           {{"type", "short"}, {"stem", "简答"}, {"answer", "很长的参考"}, {"score", 1}}})}};
    auto p = page();
    open(*p, QString::fromStdString(link_of(doc)));
    // A QLabel left on automatic format would take text that looks like HTML as rich text, so the
    // format has to be set to plain.
    EXPECT_EQ(p->tip_line()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->status_line()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p->tip_line()->text(), QString::fromStdString("《" + hostile + "卷》· 2 题 · 共 2 分"));
    EXPECT_EQ(p->question_list()->item(0)->text(), "1. <b>选</b>");
    // The plain text of a browser shows tags only if they were escaped first; tags taken as markup
    // would be gone from it.
    const QString view = text_of(p->question_view());
    EXPECT_TRUE(view.contains("第 1 题 · <b>选</b> · 1 分")) << view.toStdString();
    EXPECT_TRUE(view.contains(QString::fromStdString(hostile + " 题干"))) << view.toStdString();
    EXPECT_TRUE(view.contains("A．<i>斜</i>"));
    EXPECT_TRUE(view.contains(QString::fromStdString("B．" + hostile)));
    p->follow_link(QUrl("pick:A"));
    EXPECT_TRUE(text_of(p->answer_panel()).contains("<script>alert(2)</script>"));
    for (QTextBrowser* b : {p->question_view(), p->answer_panel()}) {
        // toHtml writes an escaped bracket as &lt;, so a literal <img could only come from a real
        // image in the document.
        EXPECT_FALSE(b->toHtml().contains("<img")) << b->toHtml().toStdString();
        EXPECT_FALSE(b->toHtml().contains("<script")) << b->toHtml().toStdString();
    }

    // The model's verdict and comment are held to the same rule as the service's text, since both
    // end up in the answer panel.
    chat.push(ChatReply::completion(R"({"score": 40, "verdict": "<img src=y>", "comment": "<a href='https://x'>看</a>"})"));
    grade(*p, 1, "别的");
    EXPECT_TRUE(text_of(p->answer_panel()).startsWith("AI 判分：40 分 · <img src=y>\n<a href='https://x'>看</a>"))
        << text_of(p->answer_panel()).toStdString();
    EXPECT_FALSE(p->answer_panel()->toHtml().contains("<img"));
    EXPECT_EQ(p->grade_hint()->textFormat(), Qt::PlainText);
}

// Runs every test above once for each storage backend, with the backend's name as the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Storage, OnlinePageTest, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
