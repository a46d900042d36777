#include "answer_text/answer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace answer_text;

TEST(SplitQa, Cases) {
    struct Case {
        std::string in, answer, analysis;
    };
    const std::vector<Case> cases = {
        {"**答案：** B\n**解析**：因为斜率小于零", "B", "因为斜率小于零"},
        {"【答案】C【解析】略", "C", "略"},
        // the label takes the opening asterisks, _answer_text the closing ones
        {"答案：**A**", "A", ""},
        {"B 选项", "B 选项", ""},
        {"解析：略", "", "略"},
        // a label inside a word counts
        {"答案：B 下降的直线\n简要解析：因为", "B 下降的直线\n简要", "因为"},
        // "解析" without colon or brackets is no label
        {"答案：A\n解析 没有冒号", "A\n解析 没有冒号", ""},
        {"[ 解 析 ] 略", "", "略"},
        {"[答案】D", "D", ""},  // brackets need not pair
        {"### 解析：\n详细过程", "", "详细过程"},
        {"> 答案：C", "C", ""},
        {"答\u3000案：A\u3000", "A", ""},  // white space is Unicode white space
        {"答案:A 解析:B", "A", "B"},
        // line breaks: CR LF and lone CR become LF
        {"答案：A\r\n解析：因为\r\n所以", "A", "因为\n所以"},
        {"答案：A\r解析：因为", "A", "因为"},
        // only an odd number of asterisks loses its trailing run
        {"答案：A\n解析：因为 **A** 对 *", "A", "因为 **A** 对"},
        {"答案：A\n解析：因为 **A** 对", "A", "因为 **A** 对"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const QaParts p = split_qa(c.in);
        EXPECT_EQ(p.answer, c.answer) << c.in;
        EXPECT_EQ(p.analysis, c.analysis) << c.in;
    }
}

TEST(AnswerText, DecorationsAtTheEnds) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"**B**", "B"}, {"> B >", "B >"},  // ">" is removed only at the start
        {"__x__", "x"}, {"\u3000# 甲 #\u3000", "甲"}, {"", ""}, {"*", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::answer_text(c.in), c.want) << c.in;
}

TEST(TrimMarks, Cases) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"因为 **A** 对", "因为 **A** 对"},
        {"## 因为 **A** 对 *", "因为 **A** 对"},
        {"因为 A 对 **", "因为 A 对 **"},  // an even number of asterisks stays
        {"> 引用的话 *", "引用的话"},
        // the leading run takes the first asterisk, which leaves an even count
        {"  *强调* 后 *", "强调* 后 *"},
        {"\x1c\u3000略\u3000", "略"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::trim_marks(c.in), c.want) << c.in;
}

TEST(EnsureAnswerOption, Cases) {
    const std::string question = "下列哪个正确\nA．甲\nB．乙";
    struct Case {
        std::string answer, want;
    };
    const std::vector<Case> cases = {
        {"答案：B", "答案：B．乙"},
        {"**答案：** b", "答案：B．乙"},
        {"\u3000答案:\u3000a\u3000", "答案：A．甲"},
        {"答案：A\n解析：因为", "答案：A．甲\n解析：因为"},
        {"解析在前\n答案：B", "解析在前\n答案：B．乙"},
        {"答案：B 乙", "答案：B 乙"},
        {"答案：BD", "答案：BD"},
        {"**答案**：C", "**答案**：C"},  // asterisks between the word and the colon
        {"答案：C", "答案：C"},          // no option C
        // only the first such line is looked at
        {"答案：C\n答案：B", "答案：C\n答案：B"},
        {"答案：B\n\n", "答案：B．乙\n\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ensure_answer_option(c.answer, question), c.want) << c.answer;

    // a question without options leaves every answer alone
    for (const std::string q : {"1+1=?", "", "计算题\n求速度"})
        EXPECT_EQ(ensure_answer_option("答案：B", q), "答案：B") << q;
    // options past D come from the split of short lines
    EXPECT_EQ(ensure_answer_option("答案：e", "题干\nA．甲\nB．乙\nC．丙\n丁\n"), "答案：e");
    EXPECT_EQ(ensure_answer_option("答案：d", "题干\nA．甲\nB．乙\nC．丙\n丁\n"), "答案：D．丁");
    // the option text is inserted as it is
    EXPECT_EQ(ensure_answer_option("答案：A", "题\nA．%1 \U00020000\nB．乙"), "答案：A．%1 \U00020000");
}

// Options side by side in the question complete the letter just as
// lettered lines do, so history and bank keep the option's wording.
TEST(EnsureAnswerOption, OptionsSideBySide) {
    const std::string four = "方程 x²+1=0 的实数解有（  ）\nA．0个      B．1个      C．2个      D．无数个";
    const std::string grid = "下列物质属于纯净物的是\nA．空气        B．蒸馏水\nC．海水        D．石灰石";
    const std::string glued = "计算 2-6 的结果是\nA.-4B.0C.4D.10";
    const std::string english = "Which of the following is a fruit?\nA. apple B. banana C. carrot D. potato";
    const std::string formula = "函数 f(x)=A.sin(x) 的最大值为 2，求 A 的值";
    struct Case {
        const std::string& question;
        std::string answer, want;
    };
    const std::vector<Case> cases = {
        {four, "答案：C", "答案：C．2个"},
        {four, "答案：C\n解析：判别式小于零", "答案：C．2个\n解析：判别式小于零"},
        {grid, "**答案：** b", "答案：B．蒸馏水"},
        {glued, "答案：A", "答案：A．-4"},
        {english, "答案：B", "答案：B．banana"},
        {four, "答案：E", "答案：E"},  // no option E
        {four, "答案：C 2个", "答案：C 2个"},
        {formula, "答案：A", "答案：A"},  // the stem's "A." is no option
    };
    for (const auto& c : cases)
        EXPECT_EQ(ensure_answer_option(c.answer, c.question), c.want) << c.question << " / " << c.answer;
}

TEST(GuessAnswer, Cases) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"……故选 BD。", "BD"},
        {"答案：正确", "正确"},
        {"正确，因为……", "正确"},
        {"答案：A，…故选 B", "B"},  // pattern 1 is tried first over the whole text
        {"答案是A", "是"},          // pattern 2 needs the letters right after the label
        {"故选b", ""},              // capital letters only
        {"故应选C", "C"},
        {"故答案选AB", "AB"},
        {"故选\u3000D", "D"},
        {"故选ABCDE", "ABCD"},
        {"答案 ： ×", "×"},
        {"答案：I", ""},  // only A to H
        {"  错误的说法是……", "错误"},
        {"因此错误", ""},
        {"", ""},
        {" \n ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(guess_answer(c.in), c.want) << c.in;
}

}  // namespace
