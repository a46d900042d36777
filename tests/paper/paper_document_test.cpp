/*
 * Builds papers from small question lists and checks the three outputs: Markdown, HTML and PDF.
 * The helpers turn QString input into the std::string interface of the exporter and back, so the
 * tests can compare lines and substrings as QString. The Markdown and HTML tests work on returned
 * text alone, while the PDF tests write into a ScopedHome and read the page text back through the
 * pdftotext program. Layout expectations rest on the pixel estimate checked first: an option's
 * estimated width decides whether options share a row.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include "paper_export/paper_document.h"
#include "test_env.h"

namespace pe = paper_export;
using question_bank::Item;
using test_support::ScopedHome;

namespace {

// An empty qtype leaves the section to be worked out from the question and answer texts, as the
// tests on sections rely on. The strings go over as UTF-8.
Item item(const QString& q, const QString& a, const QString& s = {}, const QString& qtype = {}) {
    Item it;
    it.q_text = q.toStdString();
    it.answer = a.toStdString();
    it.solution = s.toStdString();
    it.qtype = qtype.toStdString();
    return it;
}

QString to_md(const std::vector<Item>& items, const QString& title = "T", bool with_answer = true) {
    return QString::fromStdString(pe::build_md(items, title.toStdString(), with_answer));
}
QString to_html(const std::vector<Item>& items, const QString& title = "T", bool with_answer = true) {
    return QString::fromStdString(pe::build_html(items, title.toStdString(), with_answer));
}

// Letters come from "ABCD", so at most four options may be passed. choice("q", {"1", "2"}) gives
// "q\nA．1\nB．2" with full-width stops, while the paper prints "A. 1" with an ASCII stop and a
// space.
QString choice(const QString& stem, const QStringList& options) {
    QString q = stem;
    const QString letters = "ABCD";
    for (int i = 0; i < options.size(); ++i) q += "\n" + QString(letters[i]) + "．" + options[i];
    return q;
}

// Lines of the Markdown after the two header lines.
QStringList body(const QString& md) { return md.split('\n').mid(4); }

// The last "-" sends the text to standard output. If pdftotext is not installed or takes longer
// than 20 s, the text comes back empty or partial and the caller's searches fail.
QString pdf_text(const QString& path) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});  // lines as laid out on the page
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// ASCII characters count 9 and Chinese ones 16: "A. 1" is 4 * 9 = 36, and the label "A. " takes 27
// before ten characters of 16.
TEST(PaperWidth, EstimatesPixelsPerCharacter) {
    EXPECT_EQ(pe::detail::px("A. 1"), 36);
    EXPECT_EQ(pe::detail::px("A. 一二三四五六七八九十"), 27 + 160);
    EXPECT_EQ(pe::detail::px("𝐱"), 16);  // one character, four bytes
    // The ampersands that come from escaping < and > must not be escaped again, or "&lt;" would
    // turn into "&amp;lt;".
    EXPECT_EQ(pe::detail::esc("a<b & c>d"), "a&lt;b &amp; c&gt;d");
}

TEST(PaperMarkdown, OptionLayoutFollowsTheWidestOption) {
    const QString ten = QString::fromUtf8("十个汉字的选项文字啊");      // 10 characters: width 187
    const QString fifteen = QString::fromUtf8("十五个汉字的选项文字内容啊啊啊");  // 15 characters: width 267
    struct Case {
        QStringList options;
        QStringList expected;
    };
    const QString four = "<span style=\"display: inline-block; width: 110px;\">";
    const QString two = "<span style=\"display: inline-block; width: 250px;\">";
    // The widest option sets the layout for the whole question. Widths of 36 fit the 110 px cells,
    // four to a row. Ten characters plus one give 27 + 176 = 203, which fits 250 px, two to a row,
    // and the third option gets a row of its own without a filler. Sixteen characters give 283,
    // too wide for either, so the options become plain paragraphs with a blank line after each.
    const Case cases[] = {
        {{"1", "2", "3", "4"},
         {"<div style=\"display: flex; gap: 30px;\">" + four + "A. 1</span>" + four + "B. 2</span>" + four + "C. 3</span>" +
              four + "D. 4</span></div>",
          ""}},
        {{ten, ten + "乙", ten + "丙"},
         {"<div style=\"display: flex; gap: 30px;\">" + two + "A. " + ten + "</span>" + two + "B. " + ten + "乙</span></div>",
          "<div style=\"display: flex; gap: 30px;\">" + two + "C. " + ten + "丙</span></div>", ""}},
        {{fifteen, fifteen + "乙"}, {"A. " + fifteen, "", "B. " + fifteen + "乙", "", ""}},
    };
    for (const auto& c : cases) {
        const QString md = to_md({item(choice(QString::fromUtf8("下列哪一项是正确的说法"), c.options), "A")}, "T", false);
        const QStringList lines = body(md);
        // The options start at index 4 of the body, after the section heading, the stem and their
        // blank lines. Answers are switched off, so nothing but the options follows the stem.
        EXPECT_EQ(lines.mid(4, c.expected.size()), c.expected) << md.toStdString();
    }
}

// The grid is HTML inside the Markdown, so a raw "a<b" would be read as the start of a tag.
TEST(PaperMarkdown, OptionTextsInTheGridAreEscaped) {
    const QString md = to_md({item(choice("比较大小的题目", {"a<b", "a>b", "a&b", "a=b"}), "A")}, "T", false);
    EXPECT_TRUE(md.contains("A. a&lt;b</span>"));
    EXPECT_TRUE(md.contains("C. a&amp;b</span>"));
}

// The first three items carry no qtype: the options make one a choice question, the answers 对 and
// 错 make two judgement questions. Sections are ordered by type and not by input, yet question
// numbers run on across them: 1, then 2 and 3, then 4.
TEST(PaperMarkdown, SectionsInTypeOrderNumberedAcrossThePaper) {
    const std::vector<Item> items = {
        item(QString::fromUtf8("判断：地球是圆的"), "对"),
        item(QString::fromUtf8("判断：太阳从西边升起"), "错"),
        item(choice(QString::fromUtf8("哪个是偶数"), {"1", "2", "3", "5"}), "B"),
        item(QString::fromUtf8("列举三种可再生能源"), "风能", "", "多选题"),
    };
    const QString md = to_md(items, QString::fromUtf8("期末卷"), true);
    const QStringList lines = md.split('\n');
    EXPECT_EQ(lines[0], QString::fromUtf8("# 期末卷"));
    EXPECT_TRUE(lines[2].startsWith(QString::fromUtf8("> 导出于 ")));
    EXPECT_TRUE(lines[2].endsWith(QString::fromUtf8(" · 共 4 题 · Solvara 题库")));
    const int choice_at = lines.indexOf(QString::fromUtf8("## 一、选择题"));
    const int judge_at = lines.indexOf(QString::fromUtf8("## 二、判断题"));
    const int short_at = lines.indexOf(QString::fromUtf8("## 三、简答题"));
    // indexOf gives -1 for a missing heading, so this must stop the test before the indexes are
    // used to look up lines.
    ASSERT_TRUE(choice_at > 0 && judge_at > choice_at && short_at > judge_at) << md.toStdString();
    EXPECT_EQ(lines[choice_at + 2], QString::fromUtf8("1. 哪个是偶数"));
    EXPECT_EQ(lines[judge_at + 2], QString::fromUtf8("2. 判断：地球是圆的"));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("3. 判断：太阳从西边升起")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("4. 列举三种可再生能源")));  // 多选题 lands under 简答题
    EXPECT_TRUE(lines.contains(QString::fromUtf8("> **答案：** B")));
}

TEST(PaperMarkdown, AnswersAnalysesAndTheirAbsence) {
    // The answer field is empty and the solution holds a whole reply, which has to be split at its
    // labels. The two analysis lines are joined by a space to stay within one quoted line.
    const Item from_history = item(QString::fromUtf8("历史里来的题目"), "", QString::fromUtf8("答案：C\n解析：第一行\n第二行"));
    const QString md = to_md({from_history}, "T", true);
    EXPECT_TRUE(md.contains(QString::fromUtf8("> **答案：** C\n> \n> **解析：** 第一行 第二行\n")));
    const QString bare = to_md({from_history}, "T", false);
    EXPECT_FALSE(bare.contains(QString::fromUtf8("答案")));
    // Just the body is searched, because the time stamp in the header is itself a quoted line
    // starting with ">".
    for (const QString& line : body(bare)) EXPECT_FALSE(line.startsWith(">")) << line.toStdString();
    EXPECT_EQ(body(to_md({}, "T")), (QStringList{QString::fromUtf8("（题库为空）"), ""}));
}

// A given answer is kept and the solution is then the analysis, both trimmed. With an empty answer
// the solution is split at its labels instead.
TEST(PaperAnswerParts, FromAnswerOrFromAWholeReplyInTheAnalysis) {
    struct Case {
        const char *answer, *solution, *want_answer, *want_analysis;
    };
    const Case cases[] = {
        {" B ", " 因为 ", "B", "因为"},
        {"", "答案：D\n解析：详解", "D", "详解"},
        {"", "只有一段说明", "只有一段说明", ""},  // no marker: the whole text is the answer part
        {"", "", "", ""},
        // labels without content leave nothing to show, not the labels themselves
        {"", "答案：", "", ""},
        {"", " 解析： ", "", ""},
        {"", "：", "", ""},
    };
    for (const auto& c : cases) {
        const auto [a, s] = pe::detail::ans_sol(item("q", QString::fromUtf8(c.answer), QString::fromUtf8(c.solution)));
        EXPECT_EQ(a, c.want_answer) << c.solution;
        EXPECT_EQ(s, c.want_analysis) << c.solution;
    }
}

// A question whose options stand side by side, in a grid or glued by OCR
// makes the same paper as its options one a line: same section, stem and
// option grid.
TEST(PaperDocument, OptionsSideBySideMakeTheSamePaperAsLetteredLines) {
    const QString lettered = choice(QString::fromUtf8("下列物质属于纯净物的是"), {"空气", "蒸馏水", "海水", "石灰石"});
    const QString layouts[] = {
        QString::fromUtf8("下列物质属于纯净物的是\nA．空气      B．蒸馏水      C．海水      D．石灰石"),
        QString::fromUtf8("下列物质属于纯净物的是\nA．空气    B．蒸馏水\nC．海水    D．石灰石"),
        QString::fromUtf8("下列物质属于纯净物的是\nA.空气B.蒸馏水C.海水D.石灰石"),
    };
    // After the time stamp of the header.
    const auto html_body = [](const QString& html) { return html.mid(html.indexOf("<h2")); };
    const QString md = to_md({item(lettered, "B")});
    const QString html = to_html({item(lettered, "B")});
    // Without this check the comparisons below would also pass if no layout at all were recognised
    // as a choice question.
    ASSERT_TRUE(md.contains(QString::fromUtf8("## 一、选择题"))) << md.toStdString();
    for (const QString& q : layouts) {
        EXPECT_EQ(body(to_md({item(q, "B")})), body(md)) << q.toStdString();
        EXPECT_EQ(html_body(to_html({item(q, "B")})), html_body(html)) << q.toStdString();
    }
}

// Columns follow the same widths as in Markdown, but a short last row is filled with empty cells:
// three options in four columns need one filler, three in two columns also one, and a single
// column none.
TEST(PaperHtml, OptionTableFillsItsLastRow) {
    const QString three = to_html({item(choice("选一个数字的题目", {"1", "2", "3"}), "A")}, "T");
    EXPECT_TRUE(three.contains("<tr><td width=\"25%\">A. 1</td><td width=\"25%\">B. 2</td><td width=\"25%\">C. 3</td>"
                               "<td width=\"25%\"></td></tr></table>"));
    const QString ten = QString::fromUtf8("十个汉字的选项文字啊");
    const QString two_cols = to_html({item(choice("选一个句子的题目", {ten, ten, ten}), "A")}, "T");
    EXPECT_TRUE(two_cols.contains("<td width=\"50%\">C. " + ten + "</td><td width=\"50%\"></td></tr></table>"));
    const QString fifteen = QString::fromUtf8("十五个汉字的选项文字内容啊啊啊");
    const QString one_col = to_html({item(choice("选一个长句子的题目", {fifteen, fifteen + "乙"}), "A")}, "T");
    EXPECT_TRUE(one_col.contains("<tr><td width=\"100%\">A. " + fifteen + "</td></tr><tr><td width=\"100%\">B. "));
    const QString escaped = to_html({item("题目 <b>粗</b> & 细\n第二行", "a<b")}, "<T>");
    EXPECT_TRUE(escaped.contains("<h1>&lt;T&gt;</h1>"));
    EXPECT_TRUE(escaped.contains("题目 &lt;b&gt;粗&lt;/b&gt; &amp; 细<br/>第二行"));
    EXPECT_TRUE(escaped.contains("<div class=\"ans\"><b>答案：</b>a&lt;b</div>"));
}

TEST(PaperPdf, ChineseTextIsEmbeddedAndExtractable) {
    ScopedHome home;
    const QString path = home.root() + "/paper.pdf";
    const auto [ok, message] =
        pe::export_pdf({item(choice(QString::fromUtf8("光合作用主要发生在细胞的哪个结构"), {"叶绿体", "线粒体", "核糖体", "高尔基体"}),
                             "A", QString::fromUtf8("叶绿体含有叶绿素"))},
                       path.toStdString(), "生物小测");
    ASSERT_TRUE(ok) << message;
    const QString text = pdf_text(path);
    // In reading order, as a student would see the page.
    int at = -1;
    for (const char* expected : {"生物小测", "一、选择题", "1. 光合作用主要发生在细胞的哪个结构", "A. 叶绿体", "D. 高尔基体",
                                 "答案：A", "解析：叶绿体含有叶绿素"}) {
        // Searching from just past the last hit makes the order count: a text that stands earlier
        // on the page is reported like a missing one. After a miss the position stays, so the
        // remaining texts are still checked.
        const int found = text.indexOf(QString::fromUtf8(expected), at + 1);
        EXPECT_GT(found, at) << expected << " in:\n" << text.toStdString();
        at = std::max(at, found);
    }
}

TEST(PaperPdf, AnUnwritablePathIsAFailure) {
    ScopedHome home;
    const auto [ok, message] = pe::export_pdf({item("一道题目的文字", "A")}, (home.root() + "/missing/dir/paper.pdf").toStdString());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(message.empty());
    // An existing PDF there stays as it was when the new one cannot be written.
    const QString existing = home.root() + "/old.pdf";
    test_support::write_text(existing, "%PDF-1.4 old");
    // Taking write permission from the folder stops new files from being made or renamed in it,
    // while the old PDF keeps its own rights. The export must therefore fail without having
    // touched the old bytes.
    QFile::setPermissions(home.root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto second = pe::export_pdf({item("一道题目的文字", "A")}, existing.toStdString());
    // Write permission comes back before the scope ends, so that the temporary home can be changed
    // and removed again.
    QFile::setPermissions(home.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(second.first);
        EXPECT_EQ(test_support::read_text(existing), "%PDF-1.4 old");
    }
}
