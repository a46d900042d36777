// The paper page's web variant on a private X server: the quiz page shipped
// in bin/web run in Qt WebEngine, the paper handed over before its scripts,
// formulas set by KaTeX from local files, and saves asked by the page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScriptCollection>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config_store/configuration.h"
#include "online_quiz/paper_service.h"
#include "page_script.h"
#include "pages/papers/online_page.h"
#include "pages/papers/quiz_surface.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "test_main.h"
#include "theme/theme.h"
#include "web_view/web_view.h"
#include "webengine_session.h"

// Drives the paper page in its web form and checks both ends of it: what the loaded page shows,
// asked through JavaScript, and what reaches the status line and the question bank. The first test
// shares a paper to the fixture's service process, loads it by its code and lets the page ask for
// saves by its own button or by the location hash. The second loads small local pages straight
// into a QuizView, without a service paper, to see when a save button is added. Page and scripts
// work asynchronously, so steps wait on a visible result before the next one starts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using test_support::eventually;

// Registered by a static initializer, so the hooks are in place before main runs; the bool exists
// to give that call a place. The middle hook stays empty.
const bool hooked = test_support::set_main_hooks(
    {test_support::start_webengine_session, nullptr, test_support::stop_webengine_session});

// Raw string and JSON escapes stack: \\frac here is \frac after parsing, which is what KaTeX must
// receive. The scores 3 + 2 + 1 + 1 make the total of 7, and the four questions are the 4 in the
// status texts below.
const Json kPaper = Json::parse(R"({"title": "函数与导数 · 单元测验", "total": 7.0, "used": "0 分 0 秒", "logo": "",
  "author": "", "exam": {"enabled": false}, "questions": [
  {"type": "choice", "typeName": "选择题", "stem": "设 $f(x)=\\frac{1}{2}x^2$，则 $f'(1)$ 等于？", "score": 3.0,
   "options": [{"label": "A", "text": "$\\frac{1}{2}$"}, {"label": "B", "text": "$1$"}],
   "answer": "B", "answerMd": "B", "analysis": "$f'(x)=x$", "img": "", "imgW": 0, "imgH": 0},
  {"type": "judge", "typeName": "判断题", "stem": "$e^{i\\pi}+1=0$ 成立。", "score": 2.0, "options": [],
   "answer": "对", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0},
  {"type": "blank", "typeName": "填空题", "stem": "$\\int_0^1 x\\,dx$ = ____", "score": 1.0, "options": [],
   "answer": "1/2", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0},
  {"type": "short", "typeName": "简答题", "stem": "说明 $\\sqrt{2}$ 是无理数", "score": 1.0, "options": [],
   "answer": "反证法", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0}]})");

QVariant run_js(web_view::QuizView* view, const QString& script) { return test_support::run_js(view->page(), script); }
bool page_says(web_view::QuizView* view, const QString& script) { return test_support::page_says(view->page(), script); }

class OnlinePageWeb : public server_test::ServiceTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body. The service address goes into the
    // configuration because the page is never handed one directly.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(question_bank::init_db());
        config_store::update([&](Json& c) { c["service_base"] = base(); });
    }
    std::string base() const { return process_->base(); }
};

}  // namespace

TEST_P(OnlinePageWeb, ShowsThePaperWithItsFormulasAndSavesWhatThePageAsks) {
    ASSERT_TRUE(quiz_surface::available());
    OnlinePage page(theme::theme_colors(theme::LIGHT));
    ASSERT_TRUE(page.uses_web());
    EXPECT_EQ(page.quiz_widget(), nullptr);  // Chromium waits until the page is seen
    ASSERT_NE(page.save_all_button(), nullptr);
    // The paper takes the real way round: stored at the service, then fetched by what share
    // returned. The open button coming back enabled marks the end of that fetch.
    page.load_code(QString::fromStdString(online_quiz::share(base(), kPaper)));
    ASSERT_TRUE(eventually([&] { return page.open_button()->isEnabled(); }));
    EXPECT_EQ(page.status_line()->text(), "已加入 0 / 4");
    page.resize(1000, 700);
    page.show();
    // The view exists only once the page has been shown, so the cast must come after show(); a
    // null or a widget of another type stops the test here, before the view is used.
    auto* view = qobject_cast<web_view::QuizView*>(page.quiz_widget());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(page.tip_line()->isHidden());

    // The paper came before the page's own scripts, which drew it.
    ASSERT_TRUE(page_says(view, "!!document.querySelector('#q .card .katex')")) << view->url().toString().toStdString();
    // Reading the page's data back as JSON and parsing it compares values, so spacing in the text
    // makes no difference.
    EXPECT_EQ(Json::parse(run_js(view, "JSON.stringify(window.__SVDATA__)").toString().toStdString()), kPaper);
    EXPECT_EQ(run_js(view, "document.getElementById('title').textContent").toString(), "函数与导数 · 单元测验");
    EXPECT_EQ(run_js(view, "document.querySelectorAll('.katex-error').length").toInt(), 0);
    // KaTeX's own fonts, from the web folder.
    EXPECT_TRUE(page_says(view, "document.fonts.check('16px KaTeX_Main') && "
                                "[...document.fonts].some(f => f.family.includes('KaTeX') && f.status === 'loaded')"));
    EXPECT_TRUE(view->url().isLocalFile());

    // The page has its own save control, so nothing is injected.
    EXPECT_EQ(run_js(view, "window.__SVPC__ === true && document.querySelectorAll('.svsavebtn').length === 0").toBool(),
              true);
    // The trailing true gives the script a result to assert on: if the selector finds no button,
    // click() throws, true is never reached and the variant converts to false.
    ASSERT_TRUE(run_js(view, "document.querySelector('#q .card .qbtn.save').click(); true").toBool());
    ASSERT_TRUE(eventually([&] { return page.status_line()->text() == "已加入题库 ✓（第 1 题，共 1 题）"; }))
        << page.status_line()->text().toStdString();
    // The hash counts from 0 and the status from 1, so svsave:0 is question 1. The click above
    // already saved it, so the request must be answered as a duplicate and add nothing.
    run_js(view, "location.hash = 'svsave:0'");
    ASSERT_TRUE(eventually([&] { return page.status_line()->text() == "第 1 题已经在题库里了"; }))
        << page.status_line()->text().toStdString();
    // Index 99 lies past the four questions. The valid request after it gives something to wait
    // for, and the saved set {0, 3} then proves that 99 left no trace.
    run_js(view, "location.hash = 'svsave:99'");
    run_js(view, "location.hash = 'svsave:3'");
    ASSERT_TRUE(eventually([&] { return page.status_line()->text() == "已加入题库 ✓（第 4 题，共 2 题）"; }))
        << page.status_line()->text().toStdString();
    EXPECT_EQ(page.saved(), (std::set<int>{0, 3}));
    // Either position is accepted for the choice question, so the check does not depend on the
    // order of the bank. Its options must be stored with the text, one per line with their
    // letters.
    auto items = question_bank::items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].q_text.find("A．$\\frac{1}{2}$\nB．$1$") != std::string::npos ||
                items[1].q_text.find("A．$\\frac{1}{2}$\nB．$1$") != std::string::npos);

    // Questions 0 and 3 are saved already, so just 1 and 2 are added: the status says 2 while the
    // bank grows from 2 to 4. The result is checked without waiting, so save_all must finish
    // before it returns.
    page.save_all();
    EXPECT_EQ(page.status_line()->text(), "已收藏 2 题 ✓");
    EXPECT_EQ(question_bank::items().size(), 4u);

    // Another paper takes the place of the first, with one data script.
    Json second = kPaper;
    // Only the title changes, which makes it the one sign that the page shows the new paper.
    second["title"] = "第二张";
    page.load_code(QString::fromStdString(online_quiz::share(base(), second)));
    ASSERT_TRUE(eventually([&] { return page.open_button()->isEnabled(); }));
    // The page reloads on its own time after the fetch, so the title is waited for before the
    // scripts are counted. A data script left from the first paper would raise the count to 2.
    ASSERT_TRUE(page_says(view, "document.getElementById('title').textContent === '第二张'"));
    EXPECT_EQ(view->page()->scripts().findScripts("sv_data").size(), 1);
    // Progress belongs to the loaded paper: it starts again at 0 although the bank already holds
    // these same questions.
    EXPECT_EQ(page.status_line()->text(), "已加入 0 / 4");

    // An empty paper says so, over the page's empty text.
    page.load_code(QString::fromStdString(online_quiz::share(base(), {{"title", "空卷"}, {"questions", Json::array()}})));
    ASSERT_TRUE(eventually([&] { return page.open_button()->isEnabled(); }));
    EXPECT_EQ(page.tip_line()->text(), "这份试卷是空的");
    EXPECT_FALSE(page.tip_line()->isHidden());
    EXPECT_FALSE(view->isVisible());
}

TEST_P(OnlinePageWeb, AddsItsSaveButtonToAPageWithoutOne) {
    // The folder is removed with this object, so it has to outlive the loading of both pages.
    QTemporaryDir dir;
    const QString file = dir.filePath("quiz.html");
    // A quiz page of the contract's bare shape: #q holds the card, i the index.
    test_support::write_text(file, R"(<!doctype html><html><head><meta charset="utf-8"><script>
      var i = 2;
      function next_card() { document.getElementById('q').innerHTML = '<div class="card">下一题</div>'; }
    </script></head><body><div id="q"><div class="card">第三题</div></div></body></html>)");
    web_view::QuizView view;
    view.resize(600, 400);
    view.show();
    std::vector<int> asked;
    QObject::connect(&view, &web_view::QuizView::save_asked, [&asked](int n) { asked.push_back(n); });
    view.load(QUrl::fromLocalFile(file));
    // The test has run no script of its own yet, so a button found here was put in by the view
    // itself.
    ASSERT_TRUE(page_says(&view, "document.querySelectorAll('#q .card .svsavebtn').length === 1"));
    // Running the script a second time must recognise the existing button and report it instead of
    // adding another.
    EXPECT_EQ(run_js(&view, web_view::save_button_script()).toString(), "already");
    EXPECT_EQ(run_js(&view, "var b = document.querySelector('.svsavebtn'); "
                            "[b.textContent, b.type, b.className, b.style.marginLeft].join('|')")
                  .toString(),
              "＋ 加入题库|button|qbtn svsavebtn|0.5rem");
    run_js(&view, "document.querySelector('.svsavebtn').click()");
    ASSERT_TRUE(eventually([&] { return asked.size() == 1; }));
    // The number sent is the page's variable i at the time of the click, here 2.
    EXPECT_EQ(asked[0], 2);
    EXPECT_EQ(run_js(&view, "var b = document.querySelector('.svsavebtn'); [b.textContent, b.disabled, b.style.opacity].join('|')")
                  .toString(),
              "已加入 ✓|true|0.55");

    // A new card gets a button of its own, once.
    run_js(&view, "i = 'x'; next_card()");
    // Replacing the card's HTML throws away the old button with its disabled state, so the new one
    // must carry the original label again.
    ASSERT_TRUE(page_says(&view, "document.querySelectorAll('#q .card .svsavebtn').length === 1 && "
                                 "document.querySelector('.svsavebtn').textContent === '＋ 加入题库'"));
    run_js(&view, "document.querySelector('.svsavebtn').click()");
    ASSERT_TRUE(eventually([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], 0);  // no number in i

    // A page with its own save control gets none.
    const QString own = dir.filePath("own.html");
    test_support::write_text(own, R"(<!doctype html><html><head><script>window.__SVPC__ = true;</script></head>
      <body><div id="q"><div class="card">卡</div></div></body></html>)");
    view.load(QUrl::fromLocalFile(own));
    // Zero buttons would also be true of a page still loading, so the count below means something
    // only after the document is complete.
    ASSERT_TRUE(page_says(&view, "document.readyState === 'complete' && window.__SVPC__ === true"));
    EXPECT_EQ(run_js(&view, web_view::save_button_script()).toString(), "pc-native");
    EXPECT_EQ(run_js(&view, "document.querySelectorAll('.svsavebtn').length").toInt(), 0);
}

// Runs the tests above once per storage backend. GoogleTest needs the names returned here to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Storage, OnlinePageWeb, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
