/*
 * Checks how question bank items become the JSON document of an online paper. An item's text is
 * split into stem and options, its type is settled from the text and the answer, and the scores of
 * the questions add up to the total of the paper. The splitter for options on one line is tested
 * alone first, then the same kind of text goes through the whole document.
 */
#include <gtest/gtest.h>

#include "online_quiz/online_quiz.h"
#include "online_quiz/paper_from_bank.h"

using question_bank::Item;

namespace {

// Sets only the fields these tests depend on; a solution left out is empty.
Item item(const std::string& q, const std::string& a, const std::string& s = {}) {
    Item it;
    it.q_text = q;
    it.answer = a;
    it.solution = s;
    return it;
}

// Gives the names in iteration order, so comparing them checks the order in which members are
// written as well as their presence.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST(InlineOptions, PlacesAfterWhiteSpaceWithAMark) {
    using Options = std::vector<std::pair<QString, QString>>;
    struct Case {
        QString text;
        QString stem;
        Options options;
    };
    // A place is a capital letter from A to H with white space or the start of the text before it
    // and a mark after it, blanks between the two allowed. Labels need not begin at A, as the G
    // and H case shows. An option's text runs up to the next place and is trimmed.
    const Case cases[] = {
        {"题干 A．甲 B．乙 C．丙", "题干", {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}}},
        {"下列正确的是 A、1 B) 2 C：3 D: 4", "下列正确的是", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        {"x=1 A ．3.5 B ．4", "x=1", {{"A", "3.5"}, {"B", "4"}}},  // blanks before the mark; 3.5 is no place
        {"题干\nA．甲\nB．乙", "题干", {{"A", "甲"}, {"B", "乙"}}},
        {"题干\u3000A．甲\u3000B．乙", "题干", {{"A", "甲"}, {"B", "乙"}}},  // ideographic space
        {"A．  B．乙", "", {{"A", ""}, {"B", "乙"}}},                 // an empty option keeps the next one
        {"题 G．x H．y", "题", {{"G", "x"}, {"H", "y"}}},
        {"A.甲", "", {}},                 // one place is not enough
        {"BA.甲 C.乙", "", {}},           // A inside a word is no place
        {"a.甲 b.乙", "", {}},            // lower case
        {"题 H．x I．y", "", {}},         // I is past H
        {"A 甲 B 乙", "", {}},            // no mark
        {"", "", {}},
    };
    for (const auto& c : cases) {
        // When too few places are found, the stem comes back empty as well, not as the original
        // text. An empty stem alone does not mean failure, since a text may begin with its first
        // option, so a caller has to look at the options.
        const auto got = online_quiz::parse_options_inline(c.text);
        EXPECT_EQ(got.stem, c.stem) << c.text.toStdString();
        EXPECT_EQ(got.options, c.options) << c.text.toStdString();
    }
}

TEST(PaperFromBank, TypesScoresAndTotal) {
    // Three ways to settle a type: options on lines of their own, empty brackets with a
    // true-or-false answer, and an answer in prose.
    const std::vector<Item> items = {
        item("下列哪个数是质数？\nA．4\nB．6\nC．7\nD．9", "C"),
        item("地球绕太阳公转一周约为一年。（ ）", "正确"),
        item("简述光合作用的主要过程及其意义。", "光反应和暗反应两个阶段，把光能转化为化学能。"),
    };
    const Json doc = online_quiz::doc_from_items(items, "期中练习");
    // The parentheses around the vector are needed: braces do not shield commas from the
    // preprocessor, which would split the list into several macro arguments.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"title", "total", "used", "logo", "author", "exam", "questions"}));
    EXPECT_EQ(doc["title"], "期中练习");
    EXPECT_TRUE(doc["total"].is_number_float());
    // 2 for the choice question, 2 for the judgement and 5 for the short answer.
    EXPECT_DOUBLE_EQ(doc["total"].get<double>(), 9.0);
    EXPECT_EQ(doc["used"], "0 分 0 秒");
    EXPECT_EQ(doc["logo"], "");
    EXPECT_EQ(doc["author"], "");
    EXPECT_EQ(doc["exam"], Json({{"enabled", false}}));

    const Json& qs = doc["questions"];
    ASSERT_EQ(qs.size(), 3u);
    EXPECT_EQ(keys(qs[0]), (std::vector<std::string>{"type", "typeName", "stem", "score", "options", "answer", "answerMd",
                                                     "analysis", "img", "imgW", "imgH"}));
    EXPECT_EQ(qs[0]["type"], "choice");
    EXPECT_EQ(qs[0]["typeName"], "选择题");
    EXPECT_EQ(qs[0]["stem"], "下列哪个数是质数？");
    ASSERT_EQ(qs[0]["options"].size(), 4u);
    // The line "C．7" is split into label and text, and the mark is dropped.
    EXPECT_EQ(qs[0]["options"][2], Json({{"label", "C"}, {"text", "7"}}));
    EXPECT_EQ(qs[1]["type"], "judge");
    EXPECT_EQ(qs[1]["answer"], "对");
    EXPECT_EQ(qs[1]["answerMd"], "对");
    EXPECT_EQ(qs[2]["type"], "short");
    EXPECT_TRUE(qs[2]["score"].is_number_float());
    EXPECT_DOUBLE_EQ(qs[2]["score"].get<double>(), 5.0);
    // The members for options and picture are there although this question has neither: an empty
    // array, an empty string and 0.
    EXPECT_EQ(qs[2]["options"], Json::array());
    EXPECT_EQ(qs[2]["img"], "");
    EXPECT_EQ(qs[2]["imgW"], 0);

    EXPECT_DOUBLE_EQ(online_quiz::doc_from_items({}, "空")["total"].get<double>(), 0.0);
}

TEST(PaperFromBank, JudgeAnswersBecomeDuiAndCuo) {
    struct Case {
        const char* answer;
        const char* written;
    };
    // Blanks around the answer are trimmed before it is matched, so "  错误 " becomes 错. The short
    // forms 对 and √ pass through unchanged.
    const Case cases[] = {{"正确", "对"}, {"错误", "错"}, {"  错误 ", "错"}, {"对", "对"}, {"√", "√"}};
    for (const auto& c : cases) {
        const Json doc = online_quiz::doc_from_items({item("判断：水在零摄氏度时一定会结冰。（ ）", c.answer, "看气压")}, "t");
        const Json& q = doc["questions"][0];
        ASSERT_EQ(q["type"], "judge") << c.answer;
        EXPECT_EQ(q["answer"], c.written) << c.answer;
        EXPECT_EQ(q["analysis"], "看气压");
    }
}

TEST(PaperFromBank, InlineOptionsMakeAChoiceQuestion) {
    // Answers that would not say "choice" by themselves.
    for (const char* answer : {"A", "苹果", ""}) {
        // The answer is in turn a label, an option's text and nothing, so the type has to follow
        // from the options found in the text.
        const Json doc = online_quiz::doc_from_items({item("下列属于水果的是 A．苹果 B．白菜", answer)}, "t");
        const Json& q = doc["questions"][0];
        EXPECT_EQ(q["type"], "choice") << answer;
        EXPECT_EQ(q["typeName"], "选择题") << answer;
        EXPECT_EQ(q["stem"], "下列属于水果的是") << answer;
        EXPECT_EQ(q["options"], Json::parse(R"([{"label":"A","text":"苹果"},{"label":"B","text":"白菜"}])")) << answer;
        EXPECT_DOUBLE_EQ(q["score"].get<double>(), 2.0);
    }
}

// The options side by side that the question text rules find come first;
// what only the labels after white space of online papers find comes next.
TEST(PaperFromBank, OptionsSideBySide) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* text;
        const char* stem;
        Options options;
    };
    // In the first case B, C and D stand directly against the option before them, where a search
    // for labels after white space would miss them, and the minus sign must stay with -4. The
    // second loses its question number and its score note from the stem. The last shows that
    // labels may skip letters and are kept as written, not renumbered from A.
    const Case cases[] = {
        {"计算 2-6 的结果是\nA.-4B.0C.4D.10", "计算 2-6 的结果是", {{"A", "-4"}, {"B", "0"}, {"C", "4"}, {"D", "10"}}},
        {"3．下列属于水果的是（2分） A．苹果 B．白菜", "下列属于水果的是", {{"A", "苹果"}, {"B", "白菜"}}},
        {"下列属于水果的是 A) 苹果 B) 白菜", "下列属于水果的是", {{"A", "苹果"}, {"B", "白菜"}}},
        {"下列属于水果的是 B．苹果 D．白菜", "下列属于水果的是", {{"B", "苹果"}, {"D", "白菜"}}},
    };
    for (const auto& c : cases) {
        // Taken by value because the document is a temporary: a reference to its first question
        // would dangle after this statement.
        const Json q = online_quiz::doc_from_items({item(c.text, "B")}, "t")["questions"][0];
        EXPECT_EQ(q["type"], "choice") << c.text;
        EXPECT_EQ(q["stem"], c.stem) << c.text;
        Json options = Json::array();
        // A list of pairs that each begin with a string becomes a JSON object, so each push adds
        // one {"label": ..., "text": ...}.
        for (const auto& [label, text] : c.options) options.push_back({{"label", label}, {"text", text}});
        EXPECT_EQ(q["options"], options) << c.text;
    }
}

TEST(PaperFromBank, TypeCodes) {
    EXPECT_EQ(online_quiz::type_code("选择题"), "choice");
    EXPECT_EQ(online_quiz::type_code("判断题"), "judge");
    EXPECT_EQ(online_quiz::type_code("填空题"), "blank");
    EXPECT_EQ(online_quiz::type_code("简答题"), "short");
    EXPECT_EQ(online_quiz::type_code("计算题"), "short");
    // Questions with several answers do not get the choice code; they share "short" with
    // calculation and short-answer questions.
    EXPECT_EQ(online_quiz::type_code("多选题"), "short");
}
