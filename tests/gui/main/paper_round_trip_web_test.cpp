// The web variant inside the real window on a private X server: a paper
// link handed over by a second start shows in the quiz view of the hub, and
// the page's own save button puts a question into the bank.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QStackedWidget>

#include <ostream>
#include <string>

#include "app/app_constants.h"
#include "app/app_entry.h"
#include "app/single_instance.h"
#include "config_store/configuration.h"
#include "main_window/main_window.h"
#include "page_script.h"
#include "pages/paper_hub_page.h"
#include "pages/papers/online_page.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "test_main.h"
#include "web_view/web_view.h"
#include "webengine_session.h"

// Must stay in the global namespace, where QString lives, for the test framework to find it by
// argument-dependent lookup.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using test_support::eventually;
using test_support::page_says;
using test_support::run_js;

// Initialising this constant is what registers the hooks, before main runs. The middle hook is
// null because nothing more is needed between start and stop.
const bool hooked = test_support::set_main_hooks(
    {test_support::start_webengine_session, nullptr, test_support::stop_webengine_session});

class PaperRoundTripWeb : public server_test::ServiceTest {
protected:
    // The base SetUp must come first, as it provides the home and the service process. An ASSERT
    // that fails inside it ends only that function, hence the check before going on.
    void SetUp() override {
        ServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(question_bank::init_db());
        config_store::update([&](Json& c) { c["service_base"] = process().base(); });
    }
};

}  // namespace

TEST_P(PaperRoundTripWeb, AHandedOverPaperShowsInTheQuizViewAndItsSaveButtonFillsTheBank) {
    // Published straight to the service and not through the bank, which therefore starts empty;
    // the single item found at the end can only come from the save button. The total of 7 is the
    // sum of the scores 2 and 5.
    const std::string code = publish(Json::parse(R"({"title": "导数小测", "total": 7.0, "questions": [
      {"type": "choice", "typeName": "选择题", "stem": "设 $f(x)=x^2$，则 $f'(1)$ 等于？", "score": 2.0,
       "options": [{"label": "A", "text": "$1$"}, {"label": "B", "text": "$2$"}], "answer": "B", "analysis": "$f'(x)=2x$"},
      {"type": "short", "typeName": "简答题", "stem": "说明导数的几何意义", "score": 5.0, "options": [],
       "answer": "切线的斜率", "analysis": ""}]})"));

    // Must be listening before the second start, which otherwise would find no running window to
    // hand its link to.
    SingleInstance instance(SingleInstance::socket_path(app::SINGLE_NAME));
    ASSERT_TRUE(instance.listen());
    MainWindow w;
    app::serve_handover(instance, w);
    w.show_main();
    OnlinePage* page = w.hub()->online();
    // A display and the web view module beside the program: the window's page is the web variant.
    ASSERT_TRUE(page->uses_web());

    QProcess second;
    second.setProcessEnvironment(home_->process_environment());
    second.start(test_support::built_program("solvara"), {QString::fromStdString("solvara://s/" + code)});
    ASSERT_TRUE(eventually([&] { return second.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(eventually([&] { return page->questions().size() == 2; })) << page->tip_line()->text().toStdString();
    EXPECT_EQ(w.findChild<QStackedWidget*>()->currentWidget(), static_cast<QWidget*>(w.hub()));
    EXPECT_EQ(w.hub()->current_tab(), "online");

    // The cast gives null if the page shows some other widget than the web view.
    auto* view = qobject_cast<web_view::QuizView*>(page->quiz_widget());
    ASSERT_NE(view, nullptr) << "the hub showed the page, which made its view";
    // The questions reach the program before the page has drawn them. Rendered maths in a card
    // shows that drawing happened, without which the zero error count below would also hold for an
    // empty page.
    ASSERT_TRUE(page_says(view->page(), "!!document.querySelector('#q .card .katex')"));
    EXPECT_EQ(run_js(view->page(), "document.getElementById('title').textContent").toString(), "导数小测");
    EXPECT_EQ(run_js(view->page(), "document.querySelectorAll('.katex-error').length").toInt(), 0);

    // querySelector takes the first match, so this is the button of the first card, the choice
    // question.
    const QString button = "document.querySelector('#q .card .qbtn.save')";
    EXPECT_EQ(run_js(view->page(), button + ".textContent").toString(), "＋ 加入题库");
    // click() itself returns undefined, so the trailing true gives the script a value that shows
    // it ran to its end.
    ASSERT_TRUE(run_js(view->page(), button + ".click(); true").toBool());
    // The click travels from the page to the program, so the bank is read only after the status
    // line confirms the save.
    ASSERT_TRUE(eventually([&] { return page->status_line()->text() == "已加入题库 ✓（第 1 题，共 1 题）"; }))
        << page->status_line()->text().toStdString();
    const auto items = question_bank::items();
    ASSERT_EQ(items.size(), 1u);
    // The options are appended to the stem, one per line with a full-width stop after the label,
    // and the formulas keep their dollar signs.
    EXPECT_EQ(items[0].q_text, "设 $f(x)=x^2$，则 $f'(1)$ 等于？\nA．$1$\nB．$2$");
    EXPECT_EQ(items[0].answer, "B");
    // The label has changed, so the page also learned that the save succeeded.
    EXPECT_EQ(run_js(view->page(), button + ".textContent").toString(), "已加入 ✓");
}

INSTANTIATE_TEST_SUITE_P(Storage, PaperRoundTripWeb, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
