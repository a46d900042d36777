#include <gtest/gtest.h>

#include <string>

#include "files/files.h"
#include "json/json.h"
#include "online_quiz/answer_check.h"

using online_quiz::Question;

TEST(SameAnswer, AgreesByTheRulesOfMarking) {
    struct Case {
        const char* reference;
        const char* answer;
        bool same;
    };
    const Case cases[] = {
        // Numbers written differently.
        {"3/4", "0.75", true},
        {"50%", "0.5", true},
        {"0.5", "1/2", true},
        {"50 %", "1/2", true},
        {"-2", "-2.0", true},
        {"1e-3", "0.001", true},
        {"+3", "3", true},
        {" 12 ", "12", true},
        {"1\u3000000", "1000", true},  // ideographic space inside
        {"6÷2", "3", true},
        {"2", "-2", false},
        {"1/3", "0.333333", false},
        {"1.5", "15", false},    // both numbers: the dropped "." must not make them one
        {"3.14", "314", false},
        {"1,000", "1000", true},  // not a number: compared as reduced texts
        {"1/0", "2/0", false},   // no number, and different texts
        {"%", "%", true},        // no number before "%": the texts decide
        // Full-width forms from a Chinese input method.
        {"１/２", "0.5", true},
        {"５０％", "0.5", true},
        {"A", "Ａ", true},
        {"ａ", "A", true},
        {"x＝2", "x=2", true},
        // Judge words.
        {"对", "√", true},
        {"（对）", "正确", true},
        {"正确。", "对", true},
        {"x", "错", true},
        {"错误", "×", true},
        {"对", "错", false},
        {"√", "×", false},
        // Option letters, in any order.
        {"A", "a", true},
        {"AC", "CA", true},
        {"A、C", "c，a", true},
        {"ABCD", "D C B A", true},
        {"AC", "A", false},
        {"AC", "ACD", false},
        {"AC", "AAC", false},
        {"bad", "dab", false},   // a word of the letters a–h is no option set
        // Blanks with several parts: the marks between them do not count, their order does.
        {"北京；上海", "北京，上海", true},
        {"北京；上海", "上海；北京", false},
        {"x=2,y=3", "x＝2, y＝3", true},
        // Marks and case.
        {"“光合作用”", "光合作用", true},
        {"《红楼梦》", "红楼梦", true},
        {"H2O", "h2o", true},
        {"abc", "abd", false},
        // Nothing agrees with an empty answer.
        {"", "", false},
        {"A", "  ", false},
        {"。", "，", false},  // both reduce to nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(online_quiz::same_answer(c.reference, c.answer), c.same) << c.reference << " vs " << c.answer;
}

TEST(NormAnswer, ReducesToWhatCountsForComparison) {
    struct Case {
        const char* text;
        const char* reduced;
    };
    const Case cases[] = {
        {"  正确 ", "对"},
        {"√", "对"},
        {"×", "错"},
        {"X", "错"},
        {"错误", "错"},
        {"Hello, World!", "helloworld"},
        {"（1）３×４＝１２", "13x4=12"},
        {"a ÷ b", "a/b"},
        {"a\tb\nc\u3000d", "abcd"},
        {"[甲]【乙】《丙》(丁)‘戊’`己`", "甲乙丙丁戊己"},
        {"对的", "对的"},  // only whole texts become judge words
    };
    for (const auto& c : cases) EXPECT_EQ(online_quiz::norm_answer(c.text), c.reduced) << c.text;
}

TEST(CorrectKey, LetterOrJudgeValueOfTheReference) {
    struct Case {
        const char* type;
        const char* answer;
        const char* key;
    };
    const Case cases[] = {
        {"choice", " b．下降", "B"},
        {"choice", "C", "C"},
        {"blank", "h", "H"},
        {"choice", "I", ""},   // past H
        {"choice", "中", ""},
        {"choice", "", ""},
        {"choice", "Ａ", ""},  // a full-width letter is no option letter of the reference
        {"judge", "True", "对"},
        {"judge", "TRUE", ""},
        {"judge", " 错误 ", "错"},
        {"judge", "1", "对"},
        {"judge", "否", "错"},
        {"judge", "A", ""},
    };
    for (const auto& c : cases) {
        Question q;
        q.type = c.type;
        q.answer = c.answer;
        EXPECT_EQ(online_quiz::correct_key(q), c.key) << c.type << " " << c.answer;
    }
}

// The quiz page checks answers in JavaScript by the same rules; its table of
// cases is run here too, so the two cannot drift apart.
TEST(SharedAnswerCases, TheWebPagesTableHoldsForTheProgram) {
    const auto bytes = files::read_all(QStringLiteral(SOLVARA_ANSWER_CASES));
    ASSERT_TRUE(bytes) << SOLVARA_ANSWER_CASES;
    const auto table = json::parse(std::string_view(bytes->constData(), size_t(bytes->size())));
    ASSERT_TRUE(table && table->is_object());
    ASSERT_FALSE(table->value("norm_answer", Json::array()).empty());
    for (const auto& c : (*table)["norm_answer"])
        EXPECT_EQ(online_quiz::norm_answer(c[0].get<std::string>()), c[1].get<std::string>()) << c.dump();
    ASSERT_FALSE(table->value("same_answer", Json::array()).empty());
    for (const auto& c : (*table)["same_answer"])
        EXPECT_EQ(online_quiz::same_answer(c[0].get<std::string>(), c[1].get<std::string>()), c[2].get<bool>())
            << c.dump();
    ASSERT_FALSE(table->value("correct_key", Json::array()).empty());
    for (const auto& c : (*table)["correct_key"]) {
        Question q;
        q.type = c[0].value("type", "");
        q.answer = c[0].value("answer", "");
        EXPECT_EQ(online_quiz::correct_key(q), c[1].get<std::string>()) << c.dump();
    }
}
