/*
 * Runs the question bank page and its editor against a real bank file in a temporary home, with
 * each dialog replaced by a hook. A test fills the bank, builds the page, which reads the bank
 * while it is constructed, and then calls the page's methods as its buttons would. The hooks
 * record what was asked and return the answers the test has set. Imports and exports run beside
 * the window, so their status, list and files are checked only after wait_done(). Rows are newest
 * first, so the question added last is row 0.
 */
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <set>

#include "fifo_trap.h"
#include "jobs/jobs.h"
#include "md_render/local_image.h"
#include "pages/bank/bank_page.h"
#include "pages/bank/edit_question_dialog.h"
#include "question_bank/bank_images.h"
#include "question_bank/question_bank.h"
#include "shown_pictures.h"
#include "sqlite_db/sqlite_db.h"
#include "test_env.h"
#include "theme/theme.h"

namespace qb = question_bank;
using test_support::ScopedHome;

namespace {

// Returns the id for set_hits() and qb::set_type(), or 0 when the entry was refused. The refusal
// is recorded as a failure with the bank's own message, but the test goes on.
std::int64_t add(const std::string& q, const std::string& a, const std::string& s = {}, const std::string& type = {},
                 const std::string& source = "manual") {
    const auto r = qb::add_manual(q, a, s, type, source);
    EXPECT_TRUE(r.ok) << r.message;
    return r.id.value_or(0);
}

// Writes to the bank file directly, past the page, so a page already built shows the new count
// only after reload().
void set_hits(std::int64_t id, int hits) {
    sqlite_db::Connection db(qb::db_path());
    sqlite_db::Statement st(db, "UPDATE questions SET hits=? WHERE id=?");
    st.bind(1, hits).bind(2, id);
    ASSERT_TRUE(st.run());
}

// Leaves out ids, dates and hit counts, which differ between two banks, and being a set it ignores
// the order. Two banks with the same contents therefore compare equal after an export and import.
std::set<std::string> questions_in_bank() {
    std::set<std::string> out;
    for (const auto& it : qb::items()) out.insert(it.q_text + "|" + it.answer + "|" + it.solution);
    return out;
}

// What the page asked and what the test answers.
struct Asked {
    // Each hook fills the whole struct anew, so a field that its dialog does not have is empty and
    // nothing is left over from the dialog before.
    QString title, suggested, filter, label, text, ok_text;
    // Grows by one with each dialog. A test reads it to show that no dialog was opened, which the
    // other fields could not tell.
    int count = 0;
};

// Each test gets a new fixture and with it a new home, so the bank starts empty and nothing
// carries over from one test to the next.
class BankPageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qb::init_db()); }

    // Builds the page with the hooks in place. Fill the bank before calling it, or call reload()
    // afterwards. The hooks hold a pointer to the fixture, so the page must not outlive it; the
    // tests keep it in a local variable.
    std::unique_ptr<BankPage> page() {
        auto p = std::make_unique<BankPage>(theme::theme_colors(theme::DARK));
        p->ask_save_path = [this](const QString& title, const QString& suggested, const QString& filter) {
            // The suggested path is split: the file name goes into asked and the folder into
            // opened_in. The count on the right is read before the assignment takes place, so it
            // continues from the last dialog.
            asked = {title, QFileInfo(suggested).fileName(), filter, {}, {}, {}, asked.count + 1};
            opened_in = QFileInfo(suggested).absolutePath();
            return save_path;
        };
        p->ask_open_path = [this](const QString& title, const QString& folder, const QString& filters) {
            // Only one record is kept, so where two dialogs follow each other, as in make_paper(),
            // asked holds the later one.
            asked = {title, {}, filters, {}, {}, {}, asked.count + 1};
            opened_in = folder;
            return open_path;
        };
        p->ask_text = [this](const QString& title, const QString& label, const QString& text) {
            asked = {title, {}, {}, label, text, {}, asked.count + 1};
            return title_answer;
        };
        p->ask_confirm = [this](const QString& title, const QString& text, const QString& ok_text) {
            asked = {title, {}, {}, {}, text, ok_text, asked.count + 1};
            return confirm;
        };
        // An editor that opens unexpectedly is a failure. Tests that want one replace this hook.
        p->open_editor = [](EditQuestionDialog&) { ADD_FAILURE() << "no editor expected"; };
        return p;
    }
    // Imports and exports return while their work is still going on. Reading the status or the
    // list before this returns would see the state in between.
    static void wait_done(BankPage& p) { ASSERT_TRUE(test_support::eventually([&] { return !p.busy(); }, 60000)); }
    // Rows are positions in the list, newest first: of two questions added, the first one is row
    // 1.
    static void tick(BankPage& p, std::initializer_list<int> rows) {
        for (int r : rows) p.list()->item(r)->setCheckState(Qt::Checked);
    }
    static std::vector<int> ticked_rows(const BankPage& p) {
        std::vector<int> rows;
        for (int i = 0; i < p.list()->count(); ++i)
            if (p.list()->item(i)->checkState() == Qt::Checked) rows.push_back(i);
        return rows;
    }
    QString file(const QString& name) const { return home.root() + "/" + name; }
    // A bank file of n different questions with answers and analyses.
    QString big_csv(int n) const {
        QString csv = "题目,答案,解析\n";
        // QString::arg() replaces each %1 in the string, so the line for i = 7 has 7 in its
        // question, answer and analysis. The number keeps the questions different, so none is
        // taken for a duplicate.
        for (int i = 0; i < n; ++i) csv += QString("第%1道批量导入的题目内容,答案%1,解析%1\n").arg(i);
        test_support::write_text(file("big.csv"), csv);
        return file("big.csv");
    }

    // Stands first, so it is made before the other members and removed after them.
    ScopedHome home;
    Asked asked;
    QString opened_in;  // the folder the last file dialog opened in
    QString save_path, open_path;
    // No value means the title dialog was cancelled. An empty string would be a title that was
    // confirmed but left blank.
    std::optional<QString> title_answer;
    bool confirm = true;
};

// The plain text of the answer section of the view.
QString answer_section(const BankPage& p) {
    const QString text = p.view()->toPlainText();
    // Finds the two headings as whole lines, so the words inside a question do not match.
    const int from = text.indexOf("\n答案\n"), to = text.indexOf("\n解析\n");
    // A heading with its two line breaks is four characters, hence from + 4 for the start and to -
    // from - 4 for the length. A missing second heading gives -1, which is less than from, so both
    // failures return the marker.
    return from < 0 || to < from ? QString("<no section>") : text.mid(from + 4, to - from - 4).trimmed();
}

}  // namespace

TEST_F(BankPageTest, EmptyBankAndASearchThatFindsNothing) {
    auto p = page();
    EXPECT_EQ(p->list()->count(), 0);
    EXPECT_EQ(p->status()->text(), "共 0 题 · 命中 0 次");
    EXPECT_EQ(p->view()->toPlainText(), "题库还是空的。识别并答对一次后会自动存进来。");
    // With an empty list there is nothing to tick, and the button has to keep its caption and not
    // turn to "取消全选".
    p->toggle_select_all();
    EXPECT_EQ(p->select_all_button()->text(), "全选");
    // Neither call has a current entry to work on. Had the editor opened, its hook would have
    // failed the test, and a delete question would have raised the count.
    p->edit_current();
    p->delete_current();
    EXPECT_EQ(asked.count, 0) << "nothing selected: no editor, no question";

    set_hits(add("水在标准大气压下的沸点是多少摄氏度", "100"), 4);
    add("中国的首都是哪一座城市", "北京");
    p->search()->setText("不存在的关键词");
    // Called directly, so the test does not depend on when the search box applies its text.
    p->reload();
    EXPECT_EQ(p->list()->count(), 0);
    EXPECT_EQ(p->status()->text(), "共 2 题 · 命中 4 次") << "statistics count the whole bank";
    EXPECT_EQ(p->view()->toPlainText(), "题库还是空的。识别并答对一次后会自动存进来。");
}

TEST_F(BankPageTest, ABankFileThatCannotBeUsedIsNoEmptyBank) {
    {
        // SetUp() has already made a good bank, which is overwritten here with bytes that are no
        // SQLite file. The braces close the file, so the bytes are on disk before init_db() looks
        // at them.
        QFile f(QString::fromStdString(qb::db_path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    ASSERT_FALSE(qb::init_db());
    const QString told = QString::fromStdString(qb::file_problem());
    ASSERT_FALSE(told.isEmpty());
    auto p = page();
    EXPECT_EQ(p->status()->text(), "题库文件不能用 ✗");
    EXPECT_EQ(p->status()->toolTip(), told);
    EXPECT_EQ(p->view()->toPlainText(), told);

    // An import says the same instead of the database's own words.
    open_path = file("one.md");
    test_support::write_text(open_path, "1. 想导入到坏题库的题目\n答案：A\n");
    // The file to import is fine. What fails is the bank it should go into, so the message has to
    // name that problem and not the file.
    p->import_file();
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "导入失败：" + told);
}

TEST_F(BankPageTest, EntryTextsAndTooltips) {
    // The double space and the line break show the two forms of the text: the entry turns each run
    // of white space into one space and cuts after 24 characters, while the tooltip keeps the text
    // as it was stored.
    const std::int64_t typed = add("下列  关于\n细胞膜结构的叙述中，正确的是哪一项呢请选择", "B", {}, "选择题");
    set_hits(typed, 3);
    ASSERT_TRUE(qb::save("地球绕太阳公转一周大约需要多少天呢", "答案：365 天"));
    // qb::save() is not asked for an id here, so the entry is found as the newest one. Its type is
    // then emptied, so the entry reads "[0]", whatever type was stored with it.
    const std::int64_t untyped = qb::items().front().id;
    ASSERT_TRUE(qb::set_type(untyped, ""));
    // 450 characters between spaces: the entry shows 24 of them and the tooltip stops at 400, both
    // counted after the spaces are trimmed.
    const std::string long_q = "  " + std::string(450, 'x') + "  ";
    add(long_q, "x", {}, "简答题", "import");

    auto p = page();
    ASSERT_EQ(p->list()->count(), 3);
    EXPECT_EQ(p->list()->item(0)->text(), "[简答·0] " + QString(24, 'x') + "·import");
    EXPECT_EQ(p->list()->item(0)->toolTip(), QString(400, 'x'));
    EXPECT_EQ(p->list()->item(1)->text(), "[0] 地球绕太阳公转一周大约需要多少天呢");
    // "选择题" is shortened to "选择" in front of the hit count, and the source comes last. The entry
    // stored by qb::save() above shows no source at all.
    EXPECT_EQ(p->list()->item(2)->text(), "[选择·3] 下列 关于 细胞膜结构的叙述中，正确的是哪一项呢·manual");
    EXPECT_EQ(p->list()->item(2)->toolTip(), "下列  关于\n细胞膜结构的叙述中，正确的是哪一项呢请选择");
    EXPECT_EQ(p->status()->text(), "共 3 题 · 命中 3 次");
    EXPECT_EQ(p->list()->currentRow(), 0);
}

TEST_F(BankPageTest, TicksFollowTheQuestionAcrossReloads) {
    add("第一道关于光合作用的题目内容", "叶绿体");
    add("第二道关于地球自转的题目内容", "自西向东");
    add("第三道关于酸碱中和的题目内容", "生成盐和水");
    auto p = page();
    ASSERT_EQ(p->list()->count(), 3);  // newest first: 酸碱, 地球, 光合
    // Ticks the questions on 酸碱 and 光合. The search then lists only 光合, whose tick moves with it
    // from row 2 to row 0, so ticks go by question and not by row.
    tick(*p, {0, 2});

    p->search()->setText("光合");
    p->reload();
    ASSERT_EQ(p->list()->count(), 1);
    EXPECT_EQ(ticked_rows(*p), std::vector<int>{0});

    p->search()->clear();
    p->reload();
    ASSERT_EQ(p->list()->count(), 3);
    // Ticks are carried over only from the list as it stands. The first search dropped the row of
    // 酸碱, so its tick did not come back with it.
    EXPECT_EQ(ticked_rows(*p), std::vector<int>{2}) << "the tick of the question that was not listed is gone";
    const auto checked = p->checked_items();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].q_text, "第一道关于光合作用的题目内容");
}

TEST_F(BankPageTest, SelectAllTicksAllThenUnticksAll) {
    for (const char* q : {"第一道题目的内容文字", "第二道题目的内容文字", "第三道题目的内容文字"}) add(q, "答");
    auto p = page();
    // One of three is ticked beforehand: as long as one is missing, the button ticks the rest, and
    // it unticks only when all are ticked.
    tick(*p, {1});
    p->toggle_select_all();
    EXPECT_EQ(ticked_rows(*p), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(p->select_all_button()->text(), "取消全选");
    EXPECT_EQ(p->checked_items().size(), 3u);
    p->toggle_select_all();
    EXPECT_TRUE(ticked_rows(*p).empty());
    EXPECT_EQ(p->select_all_button()->text(), "全选");
}

TEST_F(BankPageTest, TheViewShowsQuestionAnswerAndAnalysis) {
    struct Case {
        std::string answer, analysis, type;
        QString shown_answer, shown_analysis;
    };
    // The three rows cover where the answer comes from: picked out of the analysis when the field
    // is empty, the stored answer, and a sentence pointing to the analysis when neither gives one.
    // An empty analysis is shown as "（无）".
    const Case cases[] = {
        {"", "甲不对，乙正确，故选 B", "选择题", "B", "甲不对，乙正确，故选 B"},  // guessed from the analysis
        {"C", "", "", "C", "（无）"},
        {"", "只说了道理", "", "本题未单独给出答案，见下方解析", "只说了道理"},
    };
    for (const auto& c : cases) {
        // Each round adds the same question text, so the bank is emptied first, and front() below
        // is this round's entry.
        qb::clear();
        const std::int64_t id = add("12:30\n下列说法中正确的是哪一个选项", c.answer, c.analysis);
        ASSERT_TRUE(qb::set_type(id, c.type));
        auto p = page();
        const QString text = p->view()->toPlainText();
        const QString head = "存于 " + QString::fromStdString(qb::items().front().created) + " · 命中 0 次" +
                             (c.type.empty() ? QString() : " · " + QString::fromStdString(c.type));
        EXPECT_EQ(text.section('\n', 0, 0), head);
        EXPECT_TRUE(text.contains("下列说法中正确的是哪一个选项"));
        // Below the "存于 …" line, which holds the clock of its own.
        EXPECT_FALSE(text.section('\n', 1).contains("12:30")) << "screen noise is cleaned from the question";
        EXPECT_EQ(answer_section(*p), c.shown_answer) << text.toStdString();
        EXPECT_TRUE(text.trimmed().endsWith(c.shown_analysis)) << text.toStdString();
    }
}

// An imported entry whose analysis names a terminal and a FIFO as pictures:
// the page opens at once and shows the broken-image mark for both.
TEST_F(BankPageTest, PicturePathsThatAreNoFilesShowTheBrokenMark) {
    test_support::FifoTrap fifo(file("pipe.png"));
    ASSERT_TRUE(fifo.made());
    add("一道解析里带图的导入题目", "甲", ("见图 ![a](/dev/ptmx) 与 ![b](" + fifo.path() + ")").toStdString());
    // The view is filled while the page is being built, so a picture path that blocks on opening
    // would hang right here.
    auto p = page();
    const auto pictures = test_support::shown_pictures(*p->view()->document());
    // Both pictures have to be present in the document. Without this count, pictures that were
    // simply dropped would pass the loop.
    ASSERT_EQ(pictures.size(), 2u);
    for (const QImage& img : pictures) EXPECT_EQ(img, md_render::broken_image());
    fifo.disarm();
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened for reading";
}

TEST_F(BankPageTest, TypeNamesInTheHeadAreEscaped) {
    const std::int64_t id = add("一道类型名带尖括号的题目", "甲");
    // The head is written as HTML, so an unescaped type would lose its tags and turn bold. The
    // plain text of the view shows that the characters came through as typed.
    ASSERT_TRUE(qb::set_type(id, "<b>粗</b>&"));
    auto p = page();
    EXPECT_TRUE(p->view()->toPlainText().startsWith(QString("存于 ")));
    EXPECT_TRUE(p->view()->toPlainText().section('\n', 0, 0).endsWith(" · <b>粗</b>&"));
}

TEST_F(BankPageTest, CsvExportAndImportIntoAFreshBank) {
    add("水在标准大气压下的沸点是多少", "100℃", "常识", "填空题");
    // This question spans several lines, and the next one holds quotes, commas and a line break.
    // Each of them has to be quoted in the CSV to come back as one field.
    add("下列哪个数是质数？\nA．4\nB．6\nC．7", "C", "7 只有两个因数");
    add("含有\"引号\",逗号的题目内容", "甲,乙", "多行\n解析");
    const auto before = questions_in_bank();
    save_path = file("bank.csv");
    {
        // The page lives only inside these braces, so it is gone before the home changes below.
        auto p = page();
        p->export_csv();
        EXPECT_EQ(asked.title, "导出题库");
        EXPECT_EQ(asked.suggested, "solvara-bank.csv");
        EXPECT_EQ(asked.filter, "CSV (*.csv)");
        wait_done(*p);
        EXPECT_EQ(p->status()->text(), "已导出 3 题 ✓");
    }
    // Switches to a second, empty home. The exported file stays in the first one, which the
    // fixture still holds, so save_path remains readable.
    ScopedHome fresh;
    // SetUp() made the bank of the first home only, so the second needs its own.
    ASSERT_TRUE(qb::init_db());
    ASSERT_EQ(qb::stats().count, 0);
    open_path = save_path;
    auto p = page();
    p->import_file();
    EXPECT_EQ(asked.title, "导入题库");
    EXPECT_EQ(asked.filter, "题库文件 (*.csv *.md *.markdown *.txt *.json);;CSV (*.csv);;Markdown (*.md *.markdown);;"
                            "文本 (*.txt);;JSON (*.json)");
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已导入 3 题 ✓");
    EXPECT_EQ(p->list()->count(), 3) << "reloaded before the status";
    EXPECT_EQ(questions_in_bank(), before);
}

TEST_F(BankPageTest, MarkdownTextAndJsonImports) {
    struct Case {
        const char* name;
        const char* content;
    };
    // The same two questions in three formats. The second has no analysis, which has to arrive as
    // an empty one and not take over text from its neighbour. The JSON case also uses both sets of
    // keys, q with a and question with answer.
    const Case cases[] = {
        {"a.md", "## 1. 水的化学式是什么呢\n答案：H2O\n解析：两个氢一个氧\n\n## 2. 一年有几个季节呢\n答案：四个\n"},
        {"b.txt", "1. 水的化学式是什么呢\n答案：H2O\n解析：两个氢一个氧\n2. 一年有几个季节呢\n答案：四个\n"},
        {"c.json", R"({"items": [{"q": "水的化学式是什么呢", "a": "H2O", "solution": "两个氢一个氧"},
                                 {"question": "一年有几个季节呢", "answer": "四个"}]})"},
    };
    for (const auto& c : cases) {
        qb::clear();
        open_path = file(c.name);
        test_support::write_text(open_path, QString::fromUtf8(c.content));
        auto p = page();
        p->import_file();
        wait_done(*p);
        EXPECT_EQ(p->status()->text(), "已导入 2 题 ✓") << c.name;
        ASSERT_EQ(p->list()->count(), 2) << c.name;
        // A set, because only the contents are compared here and not the order in which they were
        // read.
        std::set<std::string> answers;
        for (const auto& it : p->items()) answers.insert(it.answer + "|" + it.solution);
        EXPECT_EQ(answers, (std::set<std::string>{"H2O|两个氢一个氧", "四个|"})) << c.name;
    }
}

TEST_F(BankPageTest, AFailedImportKeepsTheList) {
    add("一道原本就在题库里的题", "甲");
    auto p = page();
    open_path = file("broken.json");
    test_support::write_text(open_path, "{ not json");
    p->import_file();
    wait_done(*p);
    EXPECT_TRUE(p->status()->text().startsWith("导入失败：JSON 解析失败：")) << p->status()->text().toStdString();
    EXPECT_EQ(p->list()->count(), 1);

    // An empty path is a cancelled dialog: no work starts, and the message of the import before it
    // stays in place.
    open_path.clear();  // cancelled
    p->import_file();
    EXPECT_FALSE(p->busy());
    EXPECT_TRUE(p->status()->text().startsWith("导入失败："));
}

TEST_F(BankPageTest, AnImportThatStopsPartWayShowsWhatCameInAndWhy) {
    auto p = page();
    open_path = file("open.csv");
    test_support::write_text(open_path, "题目,答案\n第一道能读到的题目,A\n\"第二道题的引号没有配对,B\n第三道题目,C\n");
    p->import_file();
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "导入失败：第 3 行的引号没有配对，第 3–4 行（共 2 行）没有读入；它前面的 1 行已读，导入 1 题");
    EXPECT_EQ(p->list()->count(), 1) << "what was saved before the stop is listed";

    open_path = file("notes.md");
    // The second question has an analysis but no answer mark, so one section is left out. That is
    // not a failure: the status keeps its tick and adds the count and the reason.
    test_support::write_text(open_path, "1. 水的化学式是什么呢\n答案：H2O\n2. 这道题只有解析没有答案\n解析：没有标签\n");
    p->import_file();
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已导入 1 题 ✓ · 另有 1 段没有导入：没有“答案：”标记，或题目不到 4 个字、答案为空");
    EXPECT_EQ(p->list()->count(), 2);
}

TEST_F(BankPageTest, MarkdownExportOfTheTickedQuestions) {
    add("第一道导出的题目内容", "甲", "因为甲");
    add("第二道不导出的题目内容", "乙");
    add("第三道导出的题目内容", "丙", "因为丙");
    auto p = page();
    // The path is set before the first call, so the missing file below shows that nothing was
    // written and not merely that no path was given.
    save_path = file("out.md");
    p->export_md();
    EXPECT_EQ(p->status()->text(), "先勾选要导出的题目");
    EXPECT_EQ(asked.count, 0) << "no dialog";
    EXPECT_FALSE(QFile::exists(save_path));

    // Rows 0 and 2 are the third and the first question, with the unwanted second one between
    // them.
    tick(*p, {0, 2});
    // Exports twice to the same path, so the second round also shows that the ticks are kept and
    // the file is replaced. The analysis may appear only when the box is checked.
    for (const bool answers : {false, true}) {
        p->with_answers()->setChecked(answers);
        p->export_md();
        EXPECT_EQ(asked.title, "导出 Markdown");
        EXPECT_EQ(asked.filter, "Markdown (*.md)");
        EXPECT_TRUE(QRegularExpression("^Solvara题库-\\d{8}-\\d{4}\\.md$").match(asked.suggested).hasMatch())
            << asked.suggested.toStdString();
        wait_done(*p);
        EXPECT_EQ(p->status()->text(), "已导出 2 题 → out.md ✓");
        const QString md = test_support::read_text(save_path);
        EXPECT_TRUE(md.startsWith("# Solvara 题库导出\n"));
        EXPECT_TRUE(md.contains("第一道导出的题目内容"));
        EXPECT_TRUE(md.contains("第三道导出的题目内容"));
        EXPECT_FALSE(md.contains("第二道"));
        EXPECT_EQ(md.contains("因为丙"), answers);
    }
    EXPECT_TRUE(QRegularExpression("^Solvara题库-\\d{8}-\\d{4}\\.pdf$").match(BankPage::default_name("pdf")).hasMatch());

    save_path = file("no/such/folder/out.md");
    p->export_md();
    wait_done(*p);
    EXPECT_TRUE(p->status()->text().startsWith("导出失败：无法写入 ")) << p->status()->text().toStdString();
}

TEST_F(BankPageTest, PdfExportWritesTheTickedQuestions) {
    add("光合作用发生在细胞的哪个结构中", "叶绿体", "光反应在类囊体");
    add("没有被勾选的另一道题目", "乙");
    auto p = page();
    // Row 1 is the question added first, as the newest comes first.
    tick(*p, {1});
    p->with_answers()->setChecked(true);
    save_path = file("out.pdf");
    p->export_pdf();
    EXPECT_EQ(asked.title, "导出 PDF");
    EXPECT_EQ(asked.filter, "PDF (*.pdf)");
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已导出 1 题 → out.pdf ✓");
    QProcess pdftotext;
    // Reads the text back with the external program pdftotext, which has to be installed. If it
    // cannot be started, waitForFinished() returns false and the test stops there.
    pdftotext.start("pdftotext", {"-enc", "UTF-8", save_path, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(20000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains("光合作用发生在细胞的哪个结构中")) << text.toStdString();
    EXPECT_TRUE(text.contains("叶绿体"));
    EXPECT_FALSE(text.contains("没有被勾选"));

    save_path = file("no/such/folder/out.pdf");
    p->export_pdf();
    wait_done(*p);
    // The PDF path reports the failure with "OSError:" in front, which the Markdown and paper
    // messages do not have.
    EXPECT_TRUE(p->status()->text().startsWith("导出失败：OSError: 无法写入 ")) << p->status()->text().toStdString();
}

TEST_F(BankPageTest, PaperTitleNamesTheFile) {
    add("组卷用的第一道题目内容", "甲", "", "简答题");
    auto p = page();
    p->make_paper();
    EXPECT_EQ(p->status()->text(), "先勾选要组卷的题目");
    EXPECT_EQ(asked.count, 0);

    tick(*p, {0});
    // No value makes the hook answer as a cancelled dialog. The paper ends there, and asked still
    // describes the title dialog.
    title_answer.reset();  // cancelled
    p->make_paper();
    EXPECT_EQ(asked.title, "组卷");
    EXPECT_EQ(asked.label, "试卷标题：");
    EXPECT_EQ(asked.text, QDate::currentDate().toString("yyyy-MM-dd") + " 组卷");
    EXPECT_EQ(asked.count, 1) << "no save dialog after a cancelled title";

    // The title is trimmed and then used in two ways: the heading keeps a/b:c, while the file name
    // replaces the characters a file system may refuse, giving a-b-c.
    title_answer = "  a/b:c  ";
    save_path = file("paper.md");
    p->make_paper("md");
    EXPECT_EQ(asked.title, "保存试卷");
    EXPECT_EQ(asked.suggested, "a-b-c.md");
    EXPECT_EQ(asked.filter, "Markdown (*.md)");
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已生成试卷 → paper.md ✓");
    EXPECT_TRUE(test_support::read_text(save_path).startsWith("# a/b:c\n"));

    // A blank title is not a cancelled one: the paper is still made, and the file is called 组卷.
    title_answer = "   ";
    save_path = file("paper.pdf");
    p->make_paper("pdf");
    EXPECT_EQ(asked.suggested, "组卷.pdf");
    EXPECT_EQ(asked.filter, "PDF (*.pdf)");
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已生成试卷 → paper.pdf ✓");
    // A PDF file starts with these characters, so the check tells a real PDF from Markdown written
    // under that name.
    EXPECT_TRUE(test_support::read_text(save_path).startsWith("%PDF-"));

    save_path = file("no/such/folder/paper.md");
    p->make_paper("md");
    wait_done(*p);
    EXPECT_TRUE(p->status()->text().startsWith("组卷失败：无法写入 ")) << p->status()->text().toStdString();

    // Nine characters are replaced, each by one hyphen, so the ten letters stay apart.
    EXPECT_EQ(BankPage::paper_file_name("a\\b/c:d*e?f\"g<h>i|j", "md"), "a-b-c-d-e-f-g-h-i-j.md");
}

TEST_F(BankPageTest, DeleteAndClearAskFirst) {
    add("要被删掉的第一道题目", "甲");
    add("留到最后清空的题目", "乙");
    auto p = page();
    // The hook answers no, so the wording of the question can be checked while the bank still has
    // to hold both entries.
    confirm = false;
    p->delete_current();
    EXPECT_EQ(asked.title, "删除这条");
    EXPECT_EQ(asked.text, "删掉这条题目？不可恢复。");
    EXPECT_EQ(asked.ok_text, "删除");
    EXPECT_EQ(qb::stats().count, 2);

    confirm = true;
    // Row 1 is the question added first. Deleting it leaves the newer one, which shows that the
    // current row decides and not the top of the list.
    p->list()->setCurrentRow(1);
    p->delete_current();
    EXPECT_EQ(p->list()->count(), 1);
    EXPECT_EQ(p->items().front().q_text, "留到最后清空的题目");

    confirm = false;
    p->clear_all();
    EXPECT_EQ(asked.title, "清空题库");
    EXPECT_EQ(asked.text, "确定删除全部题目？不可恢复。");
    EXPECT_EQ(asked.ok_text, "确定");
    EXPECT_EQ(qb::stats().count, 1);
    confirm = true;
    p->clear_all();
    EXPECT_EQ(p->list()->count(), 0);
    EXPECT_EQ(p->status()->text(), "共 0 题 · 命中 0 次");
}

TEST_F(BankPageTest, TheMenusOfferEveryEntryAndTheOnlineOnesSayWhatIsMissing) {
    auto p = page();
    QStringList texts;
    // Keeps the actions by caption, so the online entries can be triggered below without relying
    // on their position in the menu.
    std::map<QString, QAction*> by_text;
    for (QAction* a : p->paper_menu()->actions()) {
        texts << a->text();
        by_text[a->text()] = a;
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(texts, QStringList({"组卷 → Markdown", "组卷 → PDF", "组卷 → 在线分享链接", "试卷后台…"}));
    QStringList exports;
    for (QAction* a : p->export_menu()->actions()) exports << a->text();
    EXPECT_EQ(exports, QStringList({"导出 Markdown（.md）", "导出 PDF", "导出 CSV（整个题库）"}));

    // Nothing is ticked and no paper has been shared yet, so both entries stop at a message in the
    // status line.
    by_text["组卷 → 在线分享链接"]->trigger();
    EXPECT_EQ(p->status()->text(), "先勾选要分享的题目");
    by_text["试卷后台…"]->trigger();
    EXPECT_EQ(p->status()->text(), "还没生成过在线试卷（先组卷 → 在线分享链接）");
}

TEST_F(BankPageTest, ItemsToDocForwardsTheTickedQuestions) {
    add("下列属于水果的是 A．苹果 B．白菜", "A");
    add("判断：水在零摄氏度时一定会结冰。（ ）", "错误", {}, "判断题");
    auto p = page();
    // Nothing is ticked yet, so one call ticks both questions.
    p->toggle_select_all();
    const Json doc = BankPage::items_to_doc(p->checked_items(), "分享");
    EXPECT_EQ(doc["title"], "分享");
    ASSERT_EQ(doc["questions"].size(), 2u);
    // The stored 错误 is written as 错 in the document, the form used for true-or-false questions.
    EXPECT_EQ(doc["questions"][0]["answer"], "错");  // newest first
    // This question was added without a type and has its options on the same line. It still comes
    // out as a choice question.
    EXPECT_EQ(doc["questions"][1]["type"], "choice");
    EXPECT_DOUBLE_EQ(doc["total"].get<double>(), 4.0);
}

// ---- the editor ----

class EditorTest : public BankPageTest {
protected:
    // Replaces all four fields, so an edit does not keep parts of the old entry by accident. The
    // empty type picks the box's empty entry.
    static void fill(EditQuestionDialog& e, const QString& q, const QString& a, const QString& s, const QString& type) {
        e.question()->setPlainText(q);
        e.answer()->setPlainText(a);
        e.analysis()->setPlainText(s);
        e.type_box()->setCurrentText(type);
    }
    // Replaces the message boxes, which would wait for a click. Each one is written down as kind,
    // title and text, and the list has to live as long as the dialog can report.
    static void record_boxes(EditQuestionDialog& e, QStringList* shown) {
        e.show_warning = [shown](const QString& t, const QString& x) { *shown << "warn:" + t + ":" + x; };
        e.show_error = [shown](const QString& t, const QString& x) { *shown << "error:" + t + ":" + x; };
    }
};

TEST_F(EditorTest, NewAndEditedQuestionsShowUpAtOnce) {
    auto p = page();
    QStringList shown;
    int runs = 0;
    // The page hands the finished dialog to this hook in place of showing it. What the hook does
    // stands for the user, and calling do_save() stands for the save button.
    p->open_editor = [&](EditQuestionDialog& e) {
        ++runs;
        EXPECT_EQ(e.windowTitle(), "新建题目");
        EXPECT_EQ(e.question()->toPlainText(), "");
        EXPECT_EQ(e.type_box()->count(), 7);
        EXPECT_EQ(e.type_box()->currentText(), "");
        record_boxes(e, &shown);
        // Spaces alone count as no question: do_save() warns and stores nothing, and the dialog
        // can be used again for the second try.
        fill(e, "   ", "甲", "", "");
        e.do_save();
        fill(e, "  新建的一道关于光的题目  ", " 光沿直线传播 ", "", "");
        e.do_save();
        EXPECT_EQ(e.result(), QDialog::Accepted);
    };
    p->new_question();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shown, QStringList{"warn:还差题目:题目不能为空"});
    ASSERT_EQ(p->list()->count(), 1) << "on_saved reloads the page";
    const auto item = p->items().front();
    EXPECT_EQ(item.q_text, "新建的一道关于光的题目");
    EXPECT_EQ(item.answer, "光沿直线传播");
    EXPECT_EQ(item.source, "manual");
    EXPECT_FALSE(item.qtype.empty()) << "a new question with the empty type gets a detected one";

    // The hook is replaced for the second half, since the editor now has to open with the stored
    // entry, trimmed as it was saved.
    p->open_editor = [&](EditQuestionDialog& e) {
        EXPECT_EQ(e.windowTitle(), "编辑题目");
        EXPECT_EQ(e.question()->toPlainText(), "新建的一道关于光的题目");
        EXPECT_EQ(e.answer()->toPlainText(), "光沿直线传播");
        fill(e, "改过的一道关于光的题目", "光的直线传播", "小孔成像", "");
        e.do_save();
    };
    p->edit_current();
    ASSERT_EQ(p->list()->count(), 1);
    EXPECT_EQ(p->items().front().q_text, "改过的一道关于光的题目");
    EXPECT_EQ(p->items().front().solution, "小孔成像");
    EXPECT_EQ(p->items().front().qtype, "") << "an edit with the empty type stores it empty";
}

TEST_F(EditorTest, ADuplicateKeepsTheDialogOpenWithTheInput) {
    add("第一道原有的题目内容", "甲");
    const std::int64_t second = add("第二道原有的题目内容", "乙", "", "多选题");
    auto p = page();
    // The newest entry is row 0 and the current one, so edit_current() below opens the second
    // question.
    ASSERT_EQ(p->items().front().id, second);
    QStringList shown;
    p->open_editor = [&](EditQuestionDialog& e) {
        EXPECT_EQ(e.type_box()->currentText(), "多选题");
        record_boxes(e, &shown);
        // Gives the second question the text of the first. The save has to be refused as a whole,
        // so neither the text nor the new answer may reach the bank.
        fill(e, "第一道原有的题目内容", "改", "", "选择题");
        e.do_save();
        EXPECT_NE(e.result(), QDialog::Accepted);
        EXPECT_EQ(e.question()->toPlainText(), "第一道原有的题目内容") << "the input stays";
        EXPECT_EQ(e.answer()->toPlainText(), "改");
    };
    p->edit_current();
    EXPECT_EQ(shown, QStringList{"error:没保存成功:题库里已有同样的题目"});
    EXPECT_EQ(p->items().front().q_text, "第二道原有的题目内容");

    // A stored type outside the list shows the empty entry.
    ASSERT_TRUE(qb::set_type(second, "论述题"));
    // Built without the page, since only the choice in the type box matters here. 论述题 is not among
    // its entries, so index 0, the empty one, is selected.
    EditQuestionDialog e(nullptr, qb::items().front(), {});
    EXPECT_EQ(e.type_box()->currentIndex(), 0);
}

TEST_F(EditorTest, AnInsertedPictureIsCopiedAndShown) {
    // The name has a space and brackets. A bracket inside a Markdown link could end it early, so
    // the copy's name must not keep them.
    const QString source = file("shots/截图 (1).png");
    QDir().mkpath(QFileInfo(source).absolutePath());
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(source, "PNG"));

    auto p = page();
    QStringList shown;
    QString inserted;
    p->open_editor = [&](EditQuestionDialog& e) {
        record_boxes(e, &shown);
        fill(e, "看图回答这道题目", "甲", "前文后文", "");
        QTextCursor cursor = e.analysis()->textCursor();
        // Position 2 lies between 前文 and 后文, so the picture has to go in at the cursor and not at
        // the end.
        cursor.setPosition(2);
        e.analysis()->setTextCursor(cursor);

        e.ask_open_path = [](const QString&, const QString&, const QString&) { return QString(); };  // cancelled
        e.insert_image();
        EXPECT_EQ(e.analysis()->toPlainText(), "前文后文");

        e.ask_open_path = [&](const QString& title, const QString&, const QString& filter) {
            EXPECT_EQ(title, "插入图片");
            EXPECT_EQ(filter, "图片 (*.png *.jpg *.jpeg *.gif *.bmp *.webp)");
            return source;
        };
        e.insert_image();
        e.insert_image();  // the same picture twice within a second: two copies
        inserted = e.analysis()->toPlainText();
        // The cursor ends up behind the inserted picture and before 后文, which is why the second
        // picture follows the first.
        EXPECT_EQ(e.analysis()->textCursor().position(), inserted.indexOf("后文"));

        e.ask_open_path = [&](const QString&, const QString&, const QString&) { return file("shots/missing.png"); };
        e.insert_image();
        EXPECT_EQ(e.analysis()->toPlainText(), inserted) << "a failure leaves the analysis as it was";
        e.do_save();
    };
    p->new_question();
    // One message from four calls: the cancelled dialog and the two good pictures say nothing, and
    // only the missing file reports an error.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("error:插图失败:")) << shown[0].toStdString();

    const QStringList copies = QDir(question_bank::images::folder()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2) << copies.join(",").toStdString();
    // The space and both brackets become underscores, so 截图 (1) turns into 截图__1_. The -2 is
    // optional because the two copies need it only if they were made within the same second.
    const QRegularExpression name("^\\d{8}-\\d{6}_截图__1_(-2)?\\.png$");
    for (const QString& c : copies) EXPECT_TRUE(name.match(c).hasMatch()) << c.toStdString();
    // The filter leaves out a name ending in -2. If the copies fell into different seconds, both
    // names match, and sorting by name puts the earlier one first.
    const QString first = QDir(question_bank::images::folder()).absoluteFilePath(copies.filter(QRegularExpression("_\\.png$")).value(0));
    EXPECT_TRUE(inserted.startsWith("前文\n![](" + first + ")\n")) << inserted.toStdString();

    // The view shows both pictures, loaded from the copies.
    ASSERT_EQ(p->list()->count(), 1);
    int pictures = 0;
    for (QTextBlock b = p->view()->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QVariant res = p->view()->document()->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
            QImage loaded = res.value<QImage>();
            // The document may hold a picture either as an image or as the raw bytes of its file,
            // so the bytes are decoded when the first form gives nothing.
            if (loaded.isNull()) loaded = QImage::fromData(res.toByteArray());
            // 8 by 6 is the size of the picture made above, so this shows that the view loaded the
            // copy itself.
            EXPECT_EQ(loaded.size(), QSize(8, 6)) << f.toImageFormat().name().toStdString();
            ++pictures;
        }
    EXPECT_EQ(pictures, 2);
}

// An edit saved far down the list leaves that entry selected and on
// screen, not the first one.
TEST_F(EditorTest, ASavedEditKeepsItsEntrySelectedAndInView) {
    for (int i = 0; i < 40; ++i) add(QString("第%1道排在列表里的题目").arg(i).toStdString(), "甲");
    auto p = page();
    p->resize(900, 500);
    // The list has to be laid out at a real size, or there would be no viewport to scroll in and
    // the check of the entry's place would say nothing.
    p->show();
    const int row = 30;
    p->list()->setCurrentRow(row);
    p->list()->scrollToItem(p->list()->item(row));
    // The id is kept from before the edit. Row and text alone could not show that it is still the
    // same entry.
    const std::int64_t id = p->items()[row].id;
    p->open_editor = [&](EditQuestionDialog& e) {
        p->list()->scrollToTop();  // what a reload did to the view
        fill(e, "改过以后仍在原处的题目", "乙", "", "");
        e.do_save();
    };
    p->edit_current();
    ASSERT_EQ(p->list()->currentRow(), row);
    EXPECT_EQ(p->items()[row].id, id);
    EXPECT_EQ(p->items()[row].q_text, "改过以后仍在原处的题目");
    EXPECT_TRUE(p->view()->toPlainText().contains("改过以后仍在原处的题目")) << "the view shows the edited entry";
    // The rectangle is relative to the viewport: a negative top means scrolled out above. bottom()
    // is the last pixel inside, so it has to stay below the height.
    const QRect shown = p->list()->visualItemRect(p->list()->item(row));
    EXPECT_TRUE(shown.top() >= 0 && shown.bottom() < p->list()->viewport()->height()) << "scrolled into view";

    // A new question is the newest: it is the one selected.
    p->open_editor = [&](EditQuestionDialog& e) {
        fill(e, "刚刚新建的一道题目", "丙", "", "");
        e.do_save();
    };
    p->new_question();
    EXPECT_EQ(p->list()->currentRow(), 0);
    EXPECT_EQ(p->items().front().q_text, "刚刚新建的一道题目");
}

// Each kind of file opens where the last one of its kind went; a folder
// that is gone falls back to the documents folder.
TEST_F(EditorTest, FileDialogsOpenInTheLastFolderOfTheirKind) {
    // The documents folder has to exist, because it is the place a dialog falls back to.
    const QString documents = home.home() + "/Documents";
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(file("banks")));
    ASSERT_TRUE(QDir().mkpath(file("papers")));
    add("一道用来导出和组卷的题目", "甲");
    auto p = page();

    save_path = file("banks/mine.csv");
    p->export_csv();
    EXPECT_EQ(opened_in, documents) << "nothing remembered yet";
    wait_done(*p);
    open_path = file("banks/mine.csv");
    // The import opens where the export went: bank files share one remembered folder in both
    // directions.
    p->import_file();
    EXPECT_EQ(opened_in, file("banks"));
    wait_done(*p);

    tick(*p, {0});
    save_path = file("papers/p.md");
    p->export_md();
    EXPECT_EQ(opened_in, documents) << "papers have a folder of their own";
    wait_done(*p);
    title_answer = QString("卷");
    // Papers and Markdown exports share a folder too, whatever the format, so the PDF paper opens
    // where the Markdown file was saved.
    p->make_paper("pdf");
    EXPECT_EQ(opened_in, file("papers"));
    EXPECT_EQ(asked.suggested, "卷.pdf");
    wait_done(*p);

    QString picture_folder;
    p->open_editor = [&](EditQuestionDialog& e) {
        e.ask_open_path = [&](const QString&, const QString& folder, const QString&) {
            picture_folder = folder;
            return QString();
        };
        e.insert_image();
    };
    p->new_question();
    // Pictures are a third kind. The two folders remembered so far do not affect them, so the
    // dialog still starts in the documents folder.
    EXPECT_EQ(picture_folder, documents);

    // Kept in the configuration: a page built later opens there too.
    ASSERT_TRUE(QDir(file("banks")).removeRecursively());
    auto later = page();
    later->import_file();
    EXPECT_EQ(opened_in, documents) << "the remembered folder is gone";
    // open_path still names the removed file, so nothing is expected of this import. It only has
    // to finish before the export below can start.
    wait_done(*later);
    save_path = file("papers/q.md");
    later->list()->item(0)->setCheckState(Qt::Checked);
    later->export_md();
    EXPECT_EQ(opened_in, file("papers"));
    wait_done(*later);
}

// ---- long work ----

TEST_F(BankPageTest, ALargeImportRunsBesideTheWindow) {
    open_path = big_csv(5000);
    auto p = page();
    p->import_file();
    // The call came back before the work was done: the window keeps going.
    EXPECT_TRUE(p->busy());
    EXPECT_EQ(p->status()->text(), "正在导入…");
    EXPECT_FALSE(p->busy_bar()->isHidden());
    for (QPushButton* b : p->action_buttons()) EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    // Clearing while rows are being written would leave a bank with part of the import. The page
    // has to ignore the call without asking: the one dialog counted is the import's own.
    p->clear_all();
    EXPECT_EQ(asked.count, 1) << "no clearing while an import runs";
    wait_done(*p);
    EXPECT_EQ(p->status()->text(), "已导入 5000 题 ✓");
    // The list stops at 500 entries while the bank holds all 5000, so the number of rows must not
    // be taken for the size of the bank.
    EXPECT_EQ(p->list()->count(), 500);
    EXPECT_TRUE(p->busy_bar()->isHidden());
    for (QPushButton* b : p->action_buttons()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(qb::stats().count, 5000);
}

TEST_F(BankPageTest, APageClosedDuringAnImportLosesNothing) {
    open_path = big_csv(3000);
    auto p = page();
    p->import_file();
    ASSERT_TRUE(p->busy());
    // Destroys the page while its import is still running. The work must not depend on the page,
    // and its report must not reach the deleted object.
    p.reset();
    // Waits for the work itself. The report about its end may still be queued after that, so the
    // events are run next, and a report that used the page would fail there.
    jobs::wait_all();
    QCoreApplication::processEvents();  // the finished call finds no page
    EXPECT_TRUE(test_support::eventually([] { return jobs::running() == 0; }));
    EXPECT_EQ(qb::stats().count, 3000);
}
