/*
 * Drives the question bank's file import and CSV export through real files, then compares what the
 * database holds with what went in. The fixture creates the bank under its own ScopedHome. A test
 * either writes its input with file() or names a path with at(), calls an import or export
 * function, and checks the returned ok, count and message. After that it reads the stored
 * questions back through rows() or qb::items(). Tests that loop over cases clear the bank between
 * imports where a row left by an earlier case could blur the result.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTextCodec>

#include "question_bank/question_bank.h"
#include "test_env.h"

namespace qb = question_bank;
using test_support::ScopedHome;

namespace {

class BankFiles : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs against a bank that was
    // not created.
    void SetUp() override { ASSERT_TRUE(qb::init_db()); }

    // Returning destroys f, which flushes and closes it, so the import that follows reads the
    // whole content. WriteOnly truncates, which lets loops reuse one name such as q.json. The open
    // is checked with EXPECT because ASSERT needs a function returning void.
    std::string file(const QString& name, const QByteArray& bytes) const {
        const QString path = home.root() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path.toStdString();
    }
    // Builds the path and creates nothing, so it serves both for export targets and for files that
    // must be missing.
    std::string at(const QString& name) const { return (home.root() + "/" + name).toStdString(); }

    // (question, answer, analysis) of every row, oldest first.
    std::vector<std::array<std::string, 3>> rows() const {
        std::vector<std::array<std::string, 3>> out;
        const auto items = qb::items({}, 100000);
        // items() lists the newest row first, so walking it backwards restores insertion order.
        // The limit above is far larger than what these tests store.
        for (auto it = items.rbegin(); it != items.rend(); ++it) out.push_back({it->q_text, it->answer, it->solution});
        return out;
    }

    // A member is constructed before SetUp runs, so init_db already works inside this home, and it
    // is destroyed only after the test is done.
    ScopedHome home;
};

using Row = std::array<std::string, 3>;

// The literals are UTF-8. They pass through QString so that the same text can be written in
// another encoding.
QByteArray encoded(const char* codec, const char* utf8) {
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromUtf8(utf8));
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(BankFiles, CsvExportIsExcelFriendlyAndImportsAgain) {
    // The reply is split when saved: "A" becomes the answer and 他说"对" the analysis, which is why
    // they appear as two CSV columns below.
    ASSERT_TRUE(qb::save("第一题，带逗号", "答案：A\n解析：他说\"对\""));
    ASSERT_TRUE(qb::save("第二题\n两行题干", "答案：B"));
    const QString path = home.root() + "/solvara-bank.csv";
    const auto r = qb::export_csv(path.toStdString());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.count, 2);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The three leading bytes are the UTF-8 byte-order mark, by which Excel recognises the
    // encoding. Without it Chinese text tends to open garbled.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF题目,答案,解析,来源,命中次数,创建时间,题型\r\n"));
    EXPECT_TRUE(bytes.contains("\"第二题\n两行题干\",B,,ai,0,"));  // newest first, quoted line break
    // The comma in this question is the full-width one, not the CSV delimiter, so the field may
    // stand quoted or bare. The quotes inside the analysis must be doubled in either case.
    EXPECT_TRUE(bytes.contains("\"第一题，带逗号\",A,\"他说\"\"对\"\"\",ai,0,") ||
                bytes.contains("第一题，带逗号,A,\"他说\"\"对\"\"\",ai,0,"));

    // Python's csv module is the reference reader.
    QProcess py;
    // utf-8-sig removes the byte-order mark, which would otherwise stick to the first header cell.
    // newline='' hands line breaks to the csv module unchanged, and ensure_ascii=False prints
    // Chinese characters as themselves so that the contains() checks below can match.
    py.start("python3", {"-c",
                         "import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', "
                         "newline=''))), ensure_ascii=False))",
                         path});
    // This is also false when python3 cannot be started, so the test needs it on the path.
    ASSERT_TRUE(py.waitForFinished(10000));
    const QString parsed = QString::fromUtf8(py.readAllStandardOutput());
    EXPECT_TRUE(parsed.contains(QString::fromUtf8("[\"第一题，带逗号\", \"A\", \"他说\\\"对\\\"\", \"ai\", \"0\","))) << parsed.toStdString();
    EXPECT_TRUE(parsed.contains(QString::fromUtf8("[\"第二题\\n两行题干\", \"B\", \"\", \"ai\", \"0\","))) << parsed.toStdString();

    // Raises the stored hit count after the file was written. The imported rows must start again
    // from zero.
    ASSERT_TRUE(qb::lookup("第一题，带逗号").has_value());
    ASSERT_TRUE(qb::clear());
    const auto back = qb::import_any(path.toStdString());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.count, 2);
    // The export lists the newest question first and the import inserts in file order, so the two
    // questions come back in the opposite order to the saves above.
    EXPECT_EQ(rows(), (std::vector<Row>{{"第二题\n两行题干", "B", ""}, {"第一题，带逗号", "A", "他说\"对\""}}));
    for (const auto& it : qb::items()) {
        // The file says "ai" in its source column, but an imported row is marked as imported.
        EXPECT_EQ(it.source, "import");
        EXPECT_EQ(it.hits, 0);
    }
}

// A type the detector would not guess again (a fill-in question without
// blanks reads as 简答题) comes back as it was stored; a column that names
// no type leaves the choice to the detector.
TEST_F(BankFiles, CsvKeepsTheQuestionTypeThroughExportAndImport) {
    const auto added = qb::add_manual("请写出水的化学式", "H2O", "", "填空题");
    ASSERT_TRUE(added.ok) << added.message;
    ASSERT_NE(qb::detect_type("请写出水的化学式", "H2O"), "填空题") << "the fixture must not be guessed back";
    const std::string path = at("typed.csv");
    ASSERT_TRUE(qb::export_csv(path).ok);
    ASSERT_TRUE(qb::clear());
    ASSERT_TRUE(qb::import_any(path).ok);
    ASSERT_EQ(qb::items().size(), 1u);
    EXPECT_EQ(qb::items().front().qtype, "填空题");

    // Imported over a row that is still there, the file's type wins.
    ASSERT_TRUE(qb::set_type(qb::items().front().id, "简答题"));
    // The question is the same after normalising, so this import meets the existing row, whose
    // type was just changed by hand.
    ASSERT_TRUE(qb::import_any(path).ok);
    EXPECT_EQ(qb::items().front().qtype, "填空题");

    ASSERT_TRUE(qb::clear());
    ASSERT_TRUE(qb::import_csv(file("odd.csv", "题目,答案,题型\n请写出水的化学式,H2O,随便\n")).ok);
    EXPECT_EQ(qb::items().front().qtype, qb::detect_type("请写出水的化学式", "H2O"));
}

TEST_F(BankFiles, CsvImportTakesEitherHeaderLanguageAndSkipsEmptyRows) {
    // An answer or an analysis alone is enough, so the first two rows are imported. The third has
    // neither and the fourth has no question. The unknown "extra" column is ignored, and the
    // quoted comma stays inside its field.
    const std::string path = file("mine.csv",
                              "question,answer,solution,extra\n"
                              "英文表头的题目,C,,x\n"
                              "只有解析的题目,,\"因为,所以\",y\n"
                              "没有答案的题目,,,z\n"
                              ",孤零零的答案,,w\n");
    const auto r = qb::import_csv(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(rows(), (std::vector<Row>{{"英文表头的题目", "C", ""}, {"只有解析的题目", "", "因为,所以"}}));
    // Bytes FF FE cannot occur in UTF-8, and one such row makes the whole file fail instead of
    // being skipped.
    EXPECT_FALSE(qb::import_csv(file("bad.csv", "题目,答案\n\xff\xfe,A\n")).ok);
    EXPECT_FALSE(qb::import_csv(at("missing.csv")).ok);
}

TEST_F(BankFiles, MarkdownBlocksStartAtQuestionLinesOnceAnAnswerWasSeen) {
    // The upper-case extension still selects the Markdown reader, and CR LF and LF lines are mixed
    // on purpose. The first "2." line stays in question one because no answer has been seen yet;
    // the second "2." comes after an answer and so opens a new block.
    const std::string path = file("卷子.MD",
                              "\xEF\xBB\xBF# 期中练习\r\n"
                              "1. 下列哪个是质数\r\n"
                              "2. 这一行仍属于第一题（还没有答案）\r\n"
                              "答案：B\r\n"
                              "解析：7 只能被 1 和 7 整除\r\n"
                              "2. 水的化学式是什么\n"
                              "答 案 : H2O\n"
                              "第3题 **求导**\n"
                              "解析：只有解析，没有答案标签\n"
                              "## 4、太阳从哪边升起\n"
                              "**东边还是西边**\n"
                              "答案：东\n"
                              "多行答案的第二行\n");
    const auto r = qb::import_any(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 3);
    // "第3题" does not count as a question start, so that line joins the answer above it and keeps
    // its asterisks. In question text the heading marks and the bold marks are removed. An
    // unlabelled line after an answer continues that answer.
    EXPECT_EQ(rows(), (std::vector<Row>{
                          {"期中练习\n1. 下列哪个是质数\n2. 这一行仍属于第一题（还没有答案）", "B", "7 只能被 1 和 7 整除"},
                          {"2. 水的化学式是什么", "H2O\n第3题 **求导**", "只有解析，没有答案标签"},
                          {"4、太阳从哪边升起\n东边还是西边", "东\n多行答案的第二行", ""},
                      }));
}

TEST_F(BankFiles, AnyOtherExtensionIsReadAsText) {
    for (const char* name : {"bank.TXT", "notes.log"}) {
        ASSERT_TRUE(qb::clear());
        const auto r = qb::import_any(file(name, "1. 一道文本里的题目\n答案：对\n"));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.count, 1) << name;
    }
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(qb::import_md_txt(at("missing.md")).message.rfind("读不了文件：", 0), 0u);
}

TEST_F(BankFiles, JsonListsAndTheirFallbacks) {
    struct Case {
        const char* text;
        bool ok;
        int count;
        const char* message;  // start of the message on failure
    };
    // Several key names are accepted for question, answer and analysis, and a number serves as
    // question text. Entries that are not objects, or whose question is an object, are passed over
    // while their neighbours are imported. A null or empty items falls back to questions, but a
    // filled items of the wrong kind does not: that file is refused even though questions holds an
    // entry.
    const Case cases[] = {
        {R"([{"q": "列表里的第一题", "a": "A", "solution": "因为"}, 7, {"question": "列表里的第二题", "explain": "只有解释"}])",
         true, 2, ""},
        {R"({"items": [], "questions": [{"q_text": "从questions来的题", "answer": "B"}]})", true, 1, ""},
        {R"({"items": [{"q": 12345678, "a": "数字题干"}]})", true, 1, ""},
        {R"({"items": [{"q": {"x": 1}, "a": "对象题干"}, {"q": "对象后面的题", "a": "C"}]})", true, 1, ""},
        {R"({"items": null, "questions": [{"q": "items为空值时的题", "a": "D"}]})", true, 1, ""},
        {R"({"items": "", "questions": [{"q": "items为空串时的题", "a": "D"}]})", true, 1, ""},
        {R"({"items": {"q": "不是列表"}, "questions": [{"q": "不该导入的题目", "a": "E"}]})", false, 0,
         "JSON 里没有题目列表"},
        {R"({"items": [], "questions": []})", true, 0, ""},
        {R"({"items": []})", false, 0, "JSON 里没有题目列表"},
        {"42", false, 0, "JSON 里没有题目列表"},
        {R"({"other": []})", false, 0, "JSON 里没有题目列表"},
        {R"({"items": [)", false, 0, "JSON 解析失败："},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(qb::clear());
        const auto r = qb::import_any(file("q.json", c.text));
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.count, c.count) << c.text;
        EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << c.text << " → " << r.message;
    }
}

TEST_F(BankFiles, ExportIntoAnUnwritablePlaceFailsAndLeavesNothing) {
    ASSERT_TRUE(qb::save("一道要导出的题目", "答案：A"));
    // None of these parent folders exists, so the file cannot be opened for writing, and the
    // failure has to come with a message.
    const auto r = qb::export_csv(at("no/such/folder/x.csv"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(BankFiles, FilesInAnotherEncodingAreRefusedByName) {
    const char* csv = "题目,答案\n水的化学式是什么,H2O\n";
    const char* md = "1. 水的化学式是什么\n答案：H2O\n";
    const char* json = R"([{"q": "水的化学式是什么", "a": "H2O"}])";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    // Qt's UTF-16 encoder starts with a byte-order mark.
    const Case cases[] = {
        {"gbk.csv", encoded("GBK", csv), "文件不是 UTF-8 编码"},
        {"utf16.csv", encoded("UTF-16", csv), "（是 UTF-16）"},
        {"gbk.md", encoded("GBK", md), "文件不是 UTF-8 编码"},
        {"utf16.md", encoded("UTF-16", md), "（是 UTF-16）"},
        {"utf16be.txt", encoded("UTF-16BE", md).prepend("\xFE\xFF"), "（是 UTF-16）"},
        {"gbk.json", encoded("GBK", json), "文件不是 UTF-8 编码"},
        {"utf16.json", encoded("UTF-16", json), "（是 UTF-16）"},
        {"cut-character.md", QByteArray(md).append("\xE6\xB0"), "文件不是 UTF-8 编码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = qb::import_any(file(c.name, c.bytes));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(has(r.message, c.said)) << r.message;
        // Holds after each case without a clear() in between, so a refused file must not leave a
        // single row.
        EXPECT_EQ(qb::stats().count, 0);
    }
    // A NUL byte is a character of the text, not its end.
    static const char with_nul[] = "1. 水的化学式是什么\n答案：H2O\0\n2. 一年有几个季节\n答案：四个\n";
    // The explicit length keeps the bytes after the NUL and drops only the literal's terminator.
    // Built from the bare pointer, the array would end at the NUL and the second question would
    // never reach the importer.
    const auto nul = qb::import_any(file("nul.md", QByteArray(with_nul, sizeof with_nul - 1)));
    EXPECT_TRUE(nul.ok) << nul.message;
    EXPECT_EQ(nul.count, 2);
}

TEST_F(BankFiles, CsvWithAnOpenQuoteSaysWhereReadingStopped) {
    QByteArray text = "题目,答案,解析\n";
    for (int i = 1; i <= 10; ++i)
        text += (i == 3 ? QString("\"第%1道题的题干,答案%1,\n") : QString("第%1道题的题干,答案%1,\n")).arg(i).toUtf8();
    const auto r = qb::import_csv(file("open.csv", text));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.count, 2);
    EXPECT_EQ(r.message, "第 4 行的引号没有配对，第 4–11 行（共 8 行）没有读入；它前面的 2 行已读，导入 2 题");
    EXPECT_EQ(rows(), (std::vector<Row>{{"第1道题的题干", "答案1", ""}, {"第2道题的题干", "答案2", ""}}))
        << "the swallowed rows give no question";

    // Headers that name no question or no answer column would skip every row.
    for (const char* header : {"Question,Answer", "题目,备注"}) {
        const auto h = qb::import_csv(file("header.csv", QByteArray(header) + "\n第一道题的题干,A\n"));
        EXPECT_FALSE(h.ok) << header;
        EXPECT_TRUE(has(h.message, "表头")) << h.message;
    }
}

TEST_F(BankFiles, JsonSyntaxErrorsAreToldInChinese) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[\n  {\"q\": \"水的化学式是什么\", \"a\": 中文}\n]", "JSON 解析失败：第 2 行第 26 个字符附近格式不对"},
        {"{\"items\": [", "JSON 解析失败：文件在第 1 行就结束了，括号或引号没有配对"},
        {"[1e400]", "JSON 解析失败：有一个数字超出了范围"},
    };
    for (const auto& c : cases) {
        const auto r = qb::import_json(file("bad.json", c.text));
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
    }
}

TEST_F(BankFiles, WhatAFileHeldButDidNotImportIsCounted) {
    struct Case {
        const char* name;
        const char* text;
        int count, skipped;
        const char* message;
    };
    // Skipped entries do not make an import fail: ok stays true even for c.md, which yields no
    // question. In a.csv one row lacks an answer and one has a single-character question, giving
    // 2. The blank lines around the block in e.md are not counted as a skipped block.
    const Case cases[] = {
        {"a.csv", "题目,答案,解析\n有答案的一道题目,A,\n没有答案的题目,,\n短,B,\n", 1, 2,
         "另有 2 行没有导入：缺题目或答案，或题目不到 4 个字"},
        {"b.md", "1. 有答案的一道题目\n答案：A\n2. 最后这道题没有答案标签\n解析：只有解析\n", 1, 1,
         "另有 1 段没有导入：没有“答案：”标记，或题目不到 4 个字、答案为空"},
        {"c.md", "整篇笔记里没有一个答案标签\n只有解析：什么的\n", 0, 1,
         "另有 1 段没有导入：没有“答案：”标记，或题目不到 4 个字、答案为空"},
        {"d.json", R"([{"q": "有答案的一道题目", "a": "A"}, 7, {"q": "没有答案的题目"}])", 1, 2,
         "另有 2 条没有导入：不是题目对象、缺题目或答案，或题目不到 4 个字"},
        {"e.md", "\n\n1. 有答案的一道题目\n答案：A\n\n", 1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qb::clear());
        const auto r = qb::import_any(file(c.name, c.text));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.skipped, c.skipped);
        EXPECT_EQ(r.message, c.message);
    }
}
