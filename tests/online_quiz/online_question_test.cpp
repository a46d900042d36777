/*
 * Checks how online_quiz::normalize turns a loosely written quiz document into a list of
 * questions, and how answer_text lays out a question's answer and analysis. Two helpers parse JSON
 * text and pass it on, one for a whole document and one for a single question. Wrong types and
 * missing fields are expected to end in empty values or zero, not in an exception. One test also
 * takes a document built by doc_from_items through normalize, so the writing and the reading side
 * must agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online_quiz/online_question.h"
#include "online_quiz/paper_from_bank.h"

using online_quiz::Option;
using online_quiz::Question;

namespace {

std::vector<Question> of(const char* doc_text) { return online_quiz::normalize(Json::parse(doc_text)); }

// Wraps the question in a document with a one-entry list. If normalize drops the entry, a default
// Question comes back, so a test that expects only empty fields cannot tell the two apart.
Question only(const char* question_text) {
    const auto qs = online_quiz::normalize(Json{{"questions", Json::array({Json::parse(question_text)})}});
    return qs.empty() ? Question{} : qs.front();
}

}  // namespace

TEST(Normalize, DocumentsWithoutAUsableQuestionListGiveNone) {
    // The third and fourth entries are JSON strings: one holds the text of an array, the other
    // text that breaks off, and neither may throw.
    for (const char* doc : {"null", "[]", R"("[{}]")", R"("{\"questions\": ")", "{}", R"({"questions": null})",
                            R"({"questions": {"0": {"stem": "x"}}})", R"({"questions": "x"})"})
        EXPECT_TRUE(of(doc).empty()) << doc;
}

TEST(Normalize, TakesTheDocumentAsObjectOrAsItsJsonText) {
    const char* doc = R"({"questions": [{"type": "Judge", "stem": "对吗？（对）"}]})";
    // Json(doc) does not parse; it makes a string value that holds the whole document text, the
    // second form under test.
    for (const Json& form : {Json::parse(doc), Json(doc)}) {
        const auto qs = online_quiz::normalize(form);
        // Stops the test here on a wrong count, since the lines below index the list.
        ASSERT_EQ(qs.size(), 1u) << form.dump();
        EXPECT_EQ(qs[0].type, "judge");
        EXPECT_EQ(qs[0].answer, "正确");
    }
}

TEST(Normalize, SkipsEntriesThatAreNotObjects) {
    const auto qs = of(R"({"questions": [1, "题", null, [], {"stem": "甲"}, true, {"stem": "乙"}]})");
    ASSERT_EQ(qs.size(), 2u);
    EXPECT_EQ(qs[0].stem, "甲");
    EXPECT_EQ(qs[1].stem, "乙");
}

TEST(Normalize, OptionsInEveryShapeReadersAccept) {
    const Question q = only(R"({"options": [
        "甲",
        {"key": "b", "t": " 乙 "},
        {"text": "丙"},
        {"label": " d ", "key": "x", "text": "丁", "t": "no"},
        {"label": "", "key": "", "text": "", "t": "戊"},
        3, 1.5, null, {"label": 7, "text": 8}
    ]})");
    // Labels are trimmed and put in upper case, "label" goes before "key" and "text" before "t",
    // and empty strings are passed over. Without a label the position decides: 3 is the sixth
    // entry and becomes F, and null still takes H with an empty text. The ninth entry keeps its
    // own label "7" instead of I.
    const std::vector<Option> expected = {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}, {"D", "丁"}, {"E", "戊"},
                                          {"F", "3"}, {"G", "1.5"}, {"H", ""},  {"7", "8"}};
    EXPECT_EQ(q.options, expected);
    EXPECT_TRUE(only(R"({"options": "A．甲 B．乙"})").options.empty());
}

TEST(Normalize, FieldsOfOtherTypesAndMissingFields) {
    const Question empty = only("{}");
    EXPECT_EQ(empty.type, "");
    EXPECT_EQ(empty.type_name, "");
    EXPECT_EQ(empty.stem, "");
    EXPECT_TRUE(empty.options.empty());
    EXPECT_EQ(empty.answer, "");
    EXPECT_EQ(empty.analysis, "");
    EXPECT_EQ(empty.score, 0.0);

    const Question odd = only(R"({"type": ["choice"], "typeName": null, "stem": 12, "answer": 2.0,
                                  "analysis": {"t": "x"}, "score": true})");
    EXPECT_EQ(odd.type, "");
    EXPECT_EQ(odd.stem, "12");
    EXPECT_EQ(odd.answer, "2.0");  // the number as the document wrote it
    EXPECT_EQ(odd.analysis, "");
    EXPECT_EQ(odd.score, 0.0);

    struct Score {
        const char* field;
        double score;
    };
    // A number inside a string counts, with blanks around it allowed. "nan" must give 0 although
    // common number parsers accept it.
    for (const Score& s : {Score{"2.5", 2.5}, Score{"3", 3.0}, Score{R"("4")", 4.0}, Score{R"(" 1.5 ")", 1.5},
                           Score{R"("五")", 0.0}, Score{R"("nan")", 0.0}, Score{"null", 0.0}})
        EXPECT_EQ(only((std::string(R"({"score": )") + s.field + "}").c_str()).score, s.score) << s.field;
}

TEST(Normalize, TypesNamesAnswersAndTrimming) {
    struct Case {
        const char* question;
        const char* type;
        const char* type_name;
        const char* answer;
    };
    // The rows marked R"j( need their own delimiter: their text contains )" after the mark, which
    // would end a plain raw string. Where both marks appear in a stem, the first one decides, and
    // a stated answer goes before the stem.
    const Case cases[] = {
        {R"({"type": "CHOICE", "answer": " A "})", "choice", "选择题", "A"},
        {R"({"type": "Blank", "typeName": "计算题"})", "blank", "计算题", ""},
        {R"({"type": "essay"})", "essay", "", ""},
        {R"({"type": "short", "answerMd": " **略** ", "answer": "略"})", "short", "简答题", "**略**"},
        {R"({"type": "short", "answerMd": "  ", "answer": "略"})", "short", "简答题", "略"},
        // A judge question without an answer reads it from its stem.
        {R"({"type": "judge", "stem": "地球是圆的。（对）"})", "judge", "判断题", "正确"},
        {R"j({"type": "judge", "stem": "太阳绕地球转 (错)"})j", "judge", "判断题", "错误"},
        {R"j({"type": "judge", "stem": "（对）还是(错)"})j", "judge", "判断题", "正确"},
        {R"({"type": "judge", "stem": "没有标记"})", "judge", "判断题", ""},
        {R"({"type": "judge", "stem": "（对）", "answer": "错"})", "judge", "判断题", "错"},
        {R"({"type": "choice", "stem": "（对）"})", "choice", "选择题", ""},
    };
    for (const auto& c : cases) {
        const Question q = only(c.question);
        EXPECT_EQ(q.type, c.type) << c.question;
        EXPECT_EQ(q.type_name, c.type_name) << c.question;
        EXPECT_EQ(q.answer, c.answer) << c.question;
    }
    const Question q = only(R"({"stem": "\n 题干 \u3000", "analysis": "\t解析 "})");
    EXPECT_EQ(q.stem, "题干");
    EXPECT_EQ(q.analysis, "解析");
}

TEST(Normalize, ReadsBackWhatThePaperOfBankQuestionsWrites) {
    question_bank::Item choice, judge;
    choice.q_text = "下列哪个数是质数？\nA．4\nB．6\nC．7";
    choice.answer = "C";
    choice.solution = "7 只有 1 和它本身两个因数，$7=7\\times1$。";
    judge.q_text = "地球绕太阳公转一周约为一年。（ ）";
    judge.answer = "正确";
    const auto qs = online_quiz::normalize(online_quiz::doc_from_items({choice, judge}, "测验"));
    ASSERT_EQ(qs.size(), 2u);
    EXPECT_EQ(qs[0].type, "choice");
    EXPECT_EQ(qs[0].stem, "下列哪个数是质数？");
    EXPECT_EQ(qs[0].options, (std::vector<Option>{{"A", "4"}, {"B", "6"}, {"C", "7"}}));
    EXPECT_EQ(qs[0].answer, "C");
    EXPECT_EQ(qs[0].analysis, choice.solution);
    // The bank item sets no score and normalize gives 0 for a missing one, so the 2 comes from the
    // written document.
    EXPECT_EQ(qs[0].score, 2.0);
    EXPECT_EQ(qs[1].type, "judge");
    // "正确" in the bank item comes back as "对", so the written form is the short judge word.
    EXPECT_EQ(qs[1].answer, "对");
}

TEST(AnswerText, TheBankLayout) {
    struct Case {
        const char* answer;
        const char* analysis;
        const char* text;
    };
    // The answer heading is left out only when the answer is blank and the analysis is not. With
    // both blank, both headings stay. Blanks are trimmed first, so an analysis of "\n" leaves its
    // heading with nothing after it.
    const Case cases[] = {
        {"A", "因为……", "答案：A\n解析：因为……"},
        {" B ", "\n", "答案：B\n解析："},
        {"", "略", "解析：略"},
        {"  ", " 略 ", "解析：略"},
        {"", "", "答案：\n解析："},
    };
    for (const auto& c : cases) {
        Question q;
        q.answer = c.answer;
        q.analysis = c.analysis;
        EXPECT_EQ(online_quiz::answer_text(q), c.text) << c.answer << "|" << c.analysis;
    }
}
