/*
 * Drives a real HistoryPage widget against entries written straight to the history store, then
 * checks its rows, status text, rendered view and what reaches the question bank. Most tests add
 * entries first and build the page afterwards, because the page fills its list while it is being
 * constructed. Confirmations are modal and block the call that opens them, so a zero-delay timer
 * that answers the box has to be queued before that call. Cleaning and saving the list width
 * finish later, so those results are polled for.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "fifo_trap.h"
#include "md_render/local_image.h"
#include "pages/history_page.h"
#include "question_bank/question_bank.h"
#include "shown_pictures.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/dark_box.h"

namespace cs = config_store;
using test_support::ScopedHome;

namespace {

class HistoryPageTest : public ::testing::Test {
protected:
    // The home member is constructed before SetUp runs, so the database is opened with the scoped
    // home already in place. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(question_bank::init_db()); }

    static void add(const std::string& t, const std::string& q, const std::string& a, const Json& cost = 1.5) {
        Json e = cs::history_entry(q, a, cost, false, false, t);
        // A null cost stands for an entry with no cost at all: the key is removed, not stored as
        // null.
        if (cost.is_null()) e.erase("cost");
        cs::append_history(e);
    }
    std::unique_ptr<HistoryPage> page() { return std::make_unique<HistoryPage>(theme::theme_colors(theme::DARK)); }
    // Answers the next confirmation with its OK button.
    static void confirm_next() {
        // The timer fires inside the event loop of the box that the next call opens. It answers
        // one box only, so it must be queued again before each confirmation. With no DarkBox
        // active the cast yields null and nothing is clicked.
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget())) box->ok_button()->click();
        });
    }

    ScopedHome home;
};

}  // namespace

TEST_F(HistoryPageTest, EmptyHistory) {
    auto p = page();
    EXPECT_EQ(p->list()->count(), 0);
    EXPECT_EQ(p->count()->text(), "共 0 条");
    EXPECT_TRUE(p->view()->toPlainText().contains("没有可显示的记录。取消勾选「只看有效」可以看全部。"));
    EXPECT_FALSE(p->add_checked_button()->isEnabled());
}

TEST_F(HistoryPageTest, DuplicatesCollapseIntoTheNewestRow) {
    // The two questions differ only in punctuation (full-width comma against comma and space, and
    // a closing question mark), yet count as the same one. The entry from 05:07 wins over the one
    // from 05:06, and the row keeps its own wording.
    add("2026-03-04 05:06:07", "下列关于细胞膜结构的叙述中，正确的是哪一项", "答案：B");
    add("2026-03-04 05:07:08", "下列关于细胞膜结构的叙述中, 正确的是哪一项？", "答案：B");
    auto p = page();
    ASSERT_EQ(p->list()->count(), 1);
    EXPECT_EQ(p->list()->item(0)->text(), "03-04 05:07  下列关于细胞膜结构的叙述中, 正确的是哪一项？");
    EXPECT_EQ(p->count()->text(), "共 1 条 · 已隐藏 1 条无效/重复");
    // Unticking the box refilters at once, so both stored entries appear and the hidden part of
    // the count goes away.
    p->only_valid()->setChecked(false);
    EXPECT_EQ(p->list()->count(), 2);
    EXPECT_EQ(p->count()->text(), "共 2 条");
}

TEST_F(HistoryPageTest, RowTextIsTimeAndTheQuestionOnOneLine) {
    struct Case {
        const char* q;
        const char* row;
    };
    // The last case pins the cut at 26 characters: twenty numerals, four more, 𝑥 and 六 stay, while
    // 七 goes. 𝑥 takes two UTF-16 units in a QString, so a cut by units would lose 六 as well.
    const Case cases[] = {
        {"第一行\n\t 第二行", "01-02 03:04  第一行 第二行"},
        {"甲\x1c\x1d乙", "01-02 03:04  甲 乙"},  // white space by Python's rule, which PCRE's \s misses
        {"", "01-02 03:04  （无题目）"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四𝑥六七", "01-02 03:04  一二三四五六七八九十一二三四五六七八九十一二三四𝑥六"},
    };
    for (const auto& c : cases) {
        cs::clear_history();
        add("2026-01-02 03:04:05", c.q, "答案：A");
        auto p = page();
        // Showing everything keeps the row check independent of which questions the filter
        // accepts, such as the empty one.
        p->only_valid()->setChecked(false);
        ASSERT_EQ(p->list()->count(), 1);
        EXPECT_EQ(p->list()->item(0)->text().toStdString(), c.row);
    }
}

TEST_F(HistoryPageTest, TheChosenRowStaysOrFallsToTheLastAndIsRendered) {
    add("2026-01-01 08:00:00", "关于光合作用的第一道题目", "答案：A");
    add("2026-01-01 08:01:00", "关于地球自转的第二道题目", "答案：B");
    add("2026-01-01 08:02:00", "关于光合速率的第三道题目", "答案：C");
    struct Case {
        int chosen;
        const char* search;
        int row;
        const char* shown;
    };
    // Rows run newest first: 0 is the third question, 1 the second, 2 the first. Searching 光合
    // leaves the third and the first, so the chosen first question moves from row 2 to row 1.
    // Searching 第三道 removes the chosen row, and the selection falls to the one row left.
    const Case cases[] = {{1, "", 1, "地球自转"}, {2, "光合", 1, "光合作用"}, {2, "第三道", 0, "光合速率"}};
    for (const auto& c : cases) {
        auto p = page();
        p->list()->setCurrentRow(c.chosen);
        // Emptied so that the text found below must come from a new render, not from the earlier
        // selection.
        p->view()->clear();
        p->search()->setText(QString::fromUtf8(c.search));
        // Setting an empty search on an empty field emits no change signal, so the first case
        // needs this explicit call to filter at all.
        p->apply_filter();
        EXPECT_EQ(p->list()->currentRow(), c.row) << c.search;
        EXPECT_TRUE(p->view()->toPlainText().contains(QString::fromUtf8(c.shown))) << c.search;
    }
}

TEST_F(HistoryPageTest, SearchKeepsChecksAndAddingTakesOnlyVisibleCheckedRows) {
    add("2026-01-01 08:00:00", "第一道关于光合作用的题目", "答案：叶绿体");
    add("2026-01-01 08:01:00", "第二道关于地球自转的题目", "答案：自西向东");
    auto p = page();
    ASSERT_EQ(p->list()->count(), 2);
    p->list()->item(1)->setCheckState(Qt::Checked);  // the older one: 光合作用
    EXPECT_EQ(p->add_checked_button()->text(), "加入题库（选中 1）");
    EXPECT_TRUE(p->add_checked_button()->isEnabled());

    p->search()->setText("地球");
    ASSERT_EQ(p->list()->count(), 1);
    EXPECT_EQ(p->count()->text(), "共 1 条（已搜索）");
    EXPECT_EQ(p->add_checked_button()->text(), "加入题库（选中 1）") << "the hidden check still counts";
    // The only checked row is filtered out, so there is nothing to add although the button still
    // says 1.
    p->add_checked();
    EXPECT_EQ(p->count()->text(), "先勾选要入库的题目");
    EXPECT_EQ(question_bank::stats().count, 0);

    // The rows are rebuilt when the search is cleared, and the check has to come back with its
    // entry.
    p->search()->setText("");
    ASSERT_EQ(p->list()->item(1)->checkState(), Qt::Checked);
    p->add_checked();
    EXPECT_EQ(p->count()->text(), "已入库 1 / 1 条 ✓");
    const auto stored = question_bank::items().at(0);
    EXPECT_EQ(stored.source, "history");
    EXPECT_EQ(stored.answer, "叶绿体") << "the short answer line is kept";
    EXPECT_EQ(p->add_checked_button()->text(), "加入题库（选中 0）");
    EXPECT_EQ(p->list()->item(1)->checkState(), Qt::Unchecked);
}

TEST_F(HistoryPageTest, TheViewShowsTimeCostQuestionAndAnswer) {
    struct Case {
        Json cost;
        const char* head;
    };
    // Zero is a real cost and is shown, unlike a missing one. Integer and floating zero stay
    // distinct, as 0s and 0.0s.
    const Case cases[] = {{Json(), "2026-05-06 07:08:09\n"}, {Json(0), "2026-05-06 07:08:09 · 0s"},
                          {Json(0.0), "2026-05-06 07:08:09 · 0.0s"}, {Json(2.35), "2026-05-06 07:08:09 · 2.35s"}};
    for (const auto& c : cases) {
        cs::clear_history();
        add("2026-05-06 07:08:09", "12:30\n一道要看详情的题目内容", "答案：C\n解析：因为", c.cost);
        auto p = page();
        ASSERT_EQ(p->list()->count(), 1);
        const QString text = p->view()->toPlainText();
        // Trimming drops the newline from the first head, so that case matches on the time alone;
        // the separator check below is what proves no cost follows it.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.head).trimmed())) << text.toStdString();
        if (c.cost.is_null()) {
            EXPECT_FALSE(text.contains(" · "));
        }
        EXPECT_TRUE(text.contains("题目"));
        EXPECT_TRUE(text.contains("一道要看详情的题目内容"));
        EXPECT_TRUE(text.contains("答案与解析"));
        EXPECT_TRUE(text.contains("答案：C"));
        EXPECT_TRUE(text.contains("因为"));
        EXPECT_FALSE(text.contains("12:30")) << "screen noise in the question is dropped";
    }
}

// A history line whose answer names a FIFO as its picture: the page opens
// at once and shows the broken-image mark.
TEST_F(HistoryPageTest, APicturePathThatIsNoFileShowsTheBrokenMark) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a page that opened any
    // path it was given could hang here.
    test_support::FifoTrap fifo(home.root() + "/pipe.png");
    ASSERT_TRUE(fifo.made());
    add("2026-05-06 07:08:09", "一道答案里带图的历史题目", ("答案：C\n解析：如图 ![z](" + fifo.path() + ")").toStdString());
    auto p = page();
    const auto pictures = test_support::shown_pictures(*p->view()->document());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], md_render::broken_image());
    fifo.disarm();
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened for reading";
}

TEST_F(HistoryPageTest, CleaningKeepsABackupAndReportsBeforeAndAfter) {
    // The second question repeats the first with a full stop added, and the third has an answer
    // saying the question could not be determined. One of the three therefore survives.
    add("2026-01-01 08:00:00", "一道正常的历史题目内容", "答案：A");
    add("2026-01-01 08:01:00", "一道正常的历史题目内容。", "答案：A");
    add("2026-01-01 08:02:00", "看不清的题目内容很长", "无法确定题目内容");
    auto p = page();
    confirm_next();
    p->clean();
    EXPECT_TRUE(test_support::eventually([&] { return p->count()->text() == "清理完成：3 → 1 条"; }))
        << p->count()->text().toStdString();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(cs::history_path()) + ".bak"));
    EXPECT_EQ(cs::load_history().size(), 1u);

    confirm_next();
    p->clear_all();
    // Clearing is finished when the call returns, so unlike cleaning it needs no polling.
    EXPECT_EQ(p->list()->count(), 0);
    EXPECT_TRUE(cs::load_history().empty());
}

TEST_F(HistoryPageTest, CleaningRunsOffTheGuiThreadWhileThePageShowsItIsBusy) {
    const std::string questions[] = {"水在标准大气压下的沸点是多少", "中国的首都是哪一座城市呢", "光合作用主要发生在植物的哪个部位",
                                     "三角形的内角和等于多少度", "地球绕太阳公转一周大约需要多久"};
    // Seconds run from 10 to 59, which keeps every time valid and two digits wide. Each of the
    // five questions occurs ten times, hence 50 → 5.
    for (int i = 0; i < 50; ++i) add("2026-01-01 08:00:" + std::to_string(10 + i), questions[i % 5], "答案：A");
    auto p = page();
    confirm_next();
    p->clean();
    // Back at once: the count says what is going on and the file's tools wait.
    EXPECT_EQ(p->count()->text(), "正在清理历史记录…");
    EXPECT_FALSE(p->clean_button()->isEnabled());
    EXPECT_FALSE(p->clear_button()->isEnabled());
    bool asked = false;
    // If clearing did ask, the box is rejected so that the test would fail on the flag and not
    // hang in the dialog. The flag is captured by reference and must outlive the timer, which may
    // fire only during the wait below.
    QTimer::singleShot(0, [&asked] {
        if (auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();
        }
    });
    // Called directly, past the disabled button, so the method itself has to refuse while cleaning
    // runs.
    p->clear_all();
    ASSERT_TRUE(test_support::eventually([&] { return !p->cleaning(); }));
    EXPECT_FALSE(asked) << "clearing waits for the clean";
    EXPECT_EQ(p->count()->text(), "清理完成：50 → 5 条");
    EXPECT_TRUE(p->clean_button()->isEnabled());
    EXPECT_TRUE(p->clear_button()->isEnabled());
    EXPECT_EQ(cs::load_history().size(), 5u);
    EXPECT_EQ(p->list()->count(), 5);
}

// The list is as wide as the user dragged it, also the next time.
TEST_F(HistoryPageTest, TheDraggedListWidthIsKept) {
    auto p = page();
    p->resize(900, 500);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    EXPECT_EQ(p->list()->width(), 250);
    auto* splitter = p->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    // Handle 1 sits between the first two widgets; a splitter's handle 0 is always hidden.
    QWidget* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // The move names no changed button but reports the left one as held, as in a real drag. A
    // splitter handle ignores moves without it.
    QMouseEvent drag(QEvent::MouseMove, grip + QPoint(120, 0), handle->mapToGlobal(grip + QPoint(120, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drag);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(120, 0));
    // The starting 250 plus the 120 dragged.
    EXPECT_EQ(p->list()->width(), 370);
    ASSERT_TRUE(test_support::eventually(
        [] { return cs::key::history_list_width(cs::load()) == 370; }, 3000));

    // A second page of the same size can only know 370 from the saved configuration.
    auto again = page();
    again->resize(900, 500);
    again->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.get()));
    EXPECT_EQ(again->list()->width(), 370);
}

// A row is cut to fit its list; the whole question is its tooltip.
TEST_F(HistoryPageTest, ARowsTooltipHoldsTheWholeQuestion) {
    const std::string question = "在一个标准大气压下，把一壶二十摄氏度的水加热到沸腾，需要吸收多少热量（水的比热容已知）";
    // The added spaces and newline must not reach the tooltip, which is compared with the bare
    // question.
    add("2026-01-01 08:00:00", "  " + question + "\n", "答案：A");
    auto p = page();
    ASSERT_EQ(p->list()->count(), 1);
    EXPECT_EQ(p->list()->item(0)->toolTip().toStdString(), question);
    // The row has 13 characters of time and spacing plus at most 26 of the question, 39 in all,
    // against 43 in the tooltip.
    EXPECT_LT(p->list()->item(0)->text().size(), p->list()->item(0)->toolTip().size());
}

// Red is for what cannot be undone; adding to the bank loses nothing.
TEST_F(HistoryPageTest, OnlyDestructiveQuestionsHaveARedButton) {
    add("2026-01-01 08:00:00", "水在标准大气压下的沸点是多少", "答案：100℃");
    auto p = page();
    const std::pair<std::function<void()>, bool> cases[] = {
        {[&] { p->add_all(); }, false}, {[&] { p->clean(); }, true}, {[&] { p->clear_all(); }, true}};
    for (const auto& [action, red] : cases) {
        // Stays empty if no box appeared, which keeps a missing confirmation apart from one whose
        // button is not red.
        std::optional<bool> shown_red;
        QTimer::singleShot(0, [&shown_red] {
            if (auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget())) {
                shown_red = box->ok_button()->styleSheet().contains("#e5484d");
                // Declining leaves the single entry in place, so the next action still has
                // something to ask about.
                box->reject();
            }
        });
        action();
        ASSERT_TRUE(shown_red.has_value());
        EXPECT_EQ(*shown_red, red);
    }
    EXPECT_EQ(cs::load_history().size(), 1u) << "all declined";
}

TEST_F(HistoryPageTest, AddingAllAsksFirst) {
    add("2026-01-01 08:00:00", "水在标准大气压下的沸点是多少", "答案：100℃");
    add("2026-01-01 08:01:00", "中国的首都是哪一座城市呢", "答案：北京");
    auto p = page();
    // Declined first and accepted second on the same page, which shows that a refusal leaves the
    // entries available for a later try.
    QTimer::singleShot(0, [] {
        if (auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget())) box->reject();
    });
    p->add_all();
    EXPECT_EQ(question_bank::stats().count, 0) << "declined: nothing saved";
    confirm_next();
    p->add_all();
    EXPECT_EQ(p->count()->text(), "已入库 2 条 ✓");
    EXPECT_EQ(question_bank::stats().count, 2);
}
