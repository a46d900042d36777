#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "question_bank/question_bank.h"
#include "test_env.h"

namespace qb = question_bank;
using test_support::ScopedHome;

namespace {

class BankFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qb::init_db()); }

    std::string file(const QString& name, const QByteArray& bytes) const {
        const QString path = home.root() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path.toStdString();
    }
    std::string at(const QString& name) const { return (home.root() + "/" + name).toStdString(); }

    // (question, answer, analysis) of every row, oldest first.
    std::vector<std::array<std::string, 3>> rows() const {
        std::vector<std::array<std::string, 3>> out;
        const auto items = qb::items({}, 100000);
        for (auto it = items.rbegin(); it != items.rend(); ++it) out.push_back({it->q_text, it->answer, it->solution});
        return out;
    }

    ScopedHome home;
};

using Row = std::array<std::string, 3>;

}  // namespace

TEST_F(BankFiles, CsvExportIsExcelFriendlyAndImportsAgain) {
    ASSERT_TRUE(qb::save("第一题，带逗号", "答案：A\n解析：他说\"对\""));
    ASSERT_TRUE(qb::save("第二题\n两行题干", "答案：B"));
    const QString path = home.root() + "/solvara-bank.csv";
    const auto r = qb::export_csv(path.toStdString());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.count, 2);

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF题目,答案,解析,来源,命中次数,创建时间\r\n"));
    EXPECT_TRUE(bytes.contains("\"第二题\n两行题干\",B,,ai,0,"));  // newest first, quoted line break
    EXPECT_TRUE(bytes.contains("\"第一题，带逗号\",A,\"他说\"\"对\"\"\",ai,0,") ||
                bytes.contains("第一题，带逗号,A,\"他说\"\"对\"\"\",ai,0,"));

    // Python's csv module is the reference reader.
    QProcess py;
    py.start("python3", {"-c",
                         "import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', "
                         "newline=''))), ensure_ascii=False))",
                         path});
    ASSERT_TRUE(py.waitForFinished(10000));
    const QString parsed = QString::fromUtf8(py.readAllStandardOutput());
    EXPECT_TRUE(parsed.contains(QString::fromUtf8("[\"第一题，带逗号\", \"A\", \"他说\\\"对\\\"\", \"ai\", \"0\","))) << parsed.toStdString();
    EXPECT_TRUE(parsed.contains(QString::fromUtf8("[\"第二题\\n两行题干\", \"B\", \"\", \"ai\", \"0\","))) << parsed.toStdString();

    ASSERT_TRUE(qb::lookup("第一题，带逗号").has_value());
    ASSERT_TRUE(qb::clear());
    const auto back = qb::import_any(path.toStdString());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(rows(), (std::vector<Row>{{"第二题\n两行题干", "B", ""}, {"第一题，带逗号", "A", "他说\"对\""}}));
    for (const auto& it : qb::items()) {
        EXPECT_EQ(it.source, "import");
        EXPECT_EQ(it.hits, 0);
    }
}

TEST_F(BankFiles, CsvImportTakesEitherHeaderLanguageAndSkipsEmptyRows) {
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
    EXPECT_FALSE(qb::import_csv(file("bad.csv", "题目,答案\n\xff\xfe,A\n")).ok);
    EXPECT_FALSE(qb::import_csv(at("missing.csv")).ok);
}

TEST_F(BankFiles, MarkdownBlocksStartAtQuestionLinesOnceAnAnswerWasSeen) {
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
    EXPECT_EQ(qb::import_md_txt(at("missing.md")).message.rfind("读不了文件：", 0), 0u);
}

TEST_F(BankFiles, JsonListsAndTheirFallbacks) {
    struct Case {
        const char* text;
        bool ok;
        int count;
        const char* message;  // start of the message on failure
    };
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
    const auto r = qb::export_csv(at("no/such/folder/x.csv"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}
