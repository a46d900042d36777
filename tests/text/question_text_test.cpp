#include "question_text/question_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace question_text;
using Lines = std::vector<std::string>;

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

const std::string ASTRAL = "\U00020000";  // one code point, two UTF-16 units
const std::string LONG_CLOSED = "这是一段用来填充的说明文字，它的长度明显超过了三十四个字符的上限，并且以句号结尾。";

TEST(PrepareLines, Cases) {
    struct Case {
        std::string in;
        Lines want;
    };
    const std::vector<Case> cases = {
        // a trailing score goes, a leading one stays
        {"3．下列说法正确的是（2分）", {"下列说法正确的是"}},
        {"3．（2分）下列说法正确的是", {"（2分）下列说法正确的是"}},
        {"题目内容 (2.5 分)", {"题目内容"}},
        // full-width digits and the ideographic space are digits and white space
        {"\u3000３．\u3000下列说法（５分）", {"下列说法"}},
        // a score alone, a bare number, a short numbered fragment
        {"（2分）\n4\n12 A\n题目", {"题目"}},
        // four ideographs in a row keep a line the fragment test would drop
        {"12 细胞膜结构\n12 细胞膜", {"12 细胞膜结构"}},
        // interface words, type headings, page counters, countdowns
        {"提交\n下一题\n【单选题】\n多选题\n12/20\n倒计时 05:00\n器材\n题目正文", {"题目正文"}},
        // cut markers: the first marker of the list wins, the text before it is the last line
        {"我的答案：B 正确答案：C\n后面的行", {"我的答案：B"}},
        {"题干第一行\n本题得分：5\n后面", {"题干第一行"}},
        {"题干\n查看解析", {"题干"}},
        // bullets before and after the question number
        {"■ ● 1. ◆题目内容", {"题目内容"}},
        {"* · 口囗〇题目", {"题目"}},
        // carriage returns and empty lines
        {"题目一\r\n\r\n  \n题目二\r", {"题目一", "题目二"}},
        // Python's white space: information separators too
        {"\x1f题目\x1c", {"题目"}},
        // code points, not UTF-16 units
        {"12 " + repeat(ASTRAL, 6) + "\n12 " + repeat(ASTRAL, 7), {"12 " + repeat(ASTRAL, 7)}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::prepare_lines(c.in), c.want) << c.in;
}

TEST(CleanStem, Cases) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        // bare option letters of either case go; two letters or a lettered line stay
        {"下列说法\nA\nb\nC．上升\nAB", "下列说法\nC．上升\nAB"},
        // OCR variants that differ by a trailing "查看解析" line share the stem
        {"题目正文\n查看解析", "题目正文"},
        {"题目正文", "题目正文"},
        {"（3分）\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_stem(c.in), c.want) << c.in;
}

TEST(ParseOptions, Cases) {
    struct Case {
        const char* what;
        std::string in;
        std::string stem;
        std::vector<Option> options;
    };
    const std::vector<Case> cases = {
        {"lettered lines", "下列说法正确的是\nA．上升\nB．下降\nC．不变\nD．无法确定", "下列说法正确的是",
         {{"A", "上升"}, {"B", "下降"}, {"C", "不变"}, {"D", "无法确定"}}},
        {"separators vary and are optional", "题干\nA、甲\nB)乙\nC: 丙\nD 丁", "题干",
         {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}, {"D", "丁"}}},
        {"B within five lines", "题干\nA．甲\n甲1\n甲2\n甲3\n甲4\nB．乙", "题干",
         {{"A", "甲 甲1 甲2 甲3 甲4"}, {"B", "乙"}}},
        {"B six lines later: no lettered options",
         "题干\nA．甲\n" + LONG_CLOSED + "\n" + LONG_CLOSED + "1\n" + LONG_CLOSED + "2\n" + LONG_CLOSED + "3\n" +
             LONG_CLOSED + "4\nB．乙",
         "题干\nA．甲\n" + LONG_CLOSED + "\n" + LONG_CLOSED + "1\n" + LONG_CLOSED + "2\n" + LONG_CLOSED + "3\n" +
             LONG_CLOSED + "4\nB．乙",
         {}},
        {"a line without letter after C becomes D", "题干\nA．上升\nB．下降\nC．不变\n无法确定", "题干",
         {{"A", "上升"}, {"B", "下降"}, {"C", "不变"}, {"D", "无法确定"}}},
        {"a bare letter followed by three short lines", "题干\nA．甲\nB\n乙\n丙\n丁", "题干",
         {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}, {"D", "丁"}}},
        {"no split when it would make more than four options", "题干\nA．甲\nB．乙\nC．丙\n丁\n戊", "题干",
         {{"A", "甲"}, {"B", "乙"}, {"C", "丙 丁 戊"}}},
        {"no split when a part is longer than 30", "题干\nA．甲\nB．乙\nC．丙\n" + repeat("长", 31), "题干",
         {{"A", "甲"}, {"B", "乙"}, {"C", "丙 " + repeat("长", 31)}}},
        {"split counts code points: 30 astral characters are short",
         "题干\nA．甲\nB．乙\nC．丙\n" + repeat(ASTRAL, 30), "题干",
         {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}, {"D", repeat(ASTRAL, 30)}}},
        {"bare letters with their text below", "题干\nA\n甲\nB\n乙", "题干", {{"A", "甲"}, {"B", "乙"}}},
        {"a repeated letter is a continuation", "题干\nA．甲\nA．乙\nB．丙", "题干",
         {{"A", "甲 A．乙"}, {"B", "丙"}}},
        {"a bare letter with nothing under it is dropped", "题干\nA．甲\nB．乙\nC", "题干",
         {{"A", "甲"}, {"B", "乙"}}},
        {"Apple reads as option A", "题干\nApple\nB．乙", "题干", {{"A", "pple"}, {"B", "乙"}}},
        // E is no option letter: the line hangs under B, and the split of short lines letters it C
        {"E is no option letter", "题干\nA．甲\nB．乙\nE．戊", "题干", {{"A", "甲"}, {"B", "乙"}, {"C", "E．戊"}}},
        {"the stem is prepared a second time", "1. 2. 下列说法正确的是\nA．甲\nB．乙", "下列说法正确的是",
         {{"A", "甲"}, {"B", "乙"}}},
        {"lower-case letters are no option lines", "题干\na．甲\nb．乙", "题干\na．甲\nb．乙", {}},
        // four short unlettered closing lines
        {"fallback", "下列哪个是水果\n苹果\n白菜\n萝卜\n土豆", "下列哪个是水果",
         {{"A", "苹果"}, {"B", "白菜"}, {"C", "萝卜"}, {"D", "土豆"}}},
        {"fallback needs four different lines", "下列哪个是水果\n苹果\n苹果\n萝卜\n土豆",
         "下列哪个是水果\n苹果\n苹果\n萝卜\n土豆", {}},
        {"fallback needs more than four lines", "苹果\n白菜\n萝卜\n土豆", "苹果\n白菜\n萝卜\n土豆", {}},
        {"fallback: a closed sentence of 17 to 34 stops the walk",
         "题干\n这是一个以句号结尾的句子它有十七个字。\n白菜\n萝卜\n土豆",
         "题干\n这是一个以句号结尾的句子它有十七个字。\n白菜\n萝卜\n土豆", {}},
        {"fallback: up to 16 a closed line still counts", "题干\n苹果。\n白菜？\n萝卜;\n土豆", "题干",
         {{"A", "苹果。"}, {"B", "白菜？"}, {"C", "萝卜;"}, {"D", "土豆"}}},
        {"fallback: open lines up to 34", "题干\n" + repeat("甲", 34) + "\n乙\n丙\n丁", "题干",
         {{"A", repeat("甲", 34)}, {"B", "乙"}, {"C", "丙"}, {"D", "丁"}}},
        {"fallback: an open line of 35 stops the walk", "题干\n" + repeat("甲", 35) + "\n乙\n丙\n丁",
         "题干\n" + repeat("甲", 35) + "\n乙\n丙\n丁", {}},
        {"fewer than three lines", "题干\n苹果", "题干\n苹果", {}},
        {"empty", "", "", {}},
    };
    for (const auto& c : cases) {
        const ParsedQuestion p = parse_options(c.in);
        EXPECT_EQ(p.stem, c.stem) << c.what;
        EXPECT_EQ(p.options, c.options) << c.what;
    }
}

// Options side by side, as printed papers put them, read by OCR into one
// line or one line a row; and texts whose "A." is no option label.
TEST(ParseOptions, SideBySide) {
    struct Case {
        const char* what;
        std::string in;
        std::string stem;
        std::vector<Option> options;
    };
    const std::vector<Option> abcd = {{"A", "甲"}, {"B", "乙"}, {"C", "丙"}, {"D", "丁"}};
    const std::vector<Case> cases = {
        {"four on a line with wide gaps", "方程 x²+1=0 的实数解有（  ）\nA．0个      B．1个      C．2个      D．无数个",
         "方程 x²+1=0 的实数解有（  ）", {{"A", "0个"}, {"B", "1个"}, {"C", "2个"}, {"D", "无数个"}}},
        {"two on a line", "地球是太阳系中的一颗行星\nA．正确\u3000\u3000\u3000B．错误", "地球是太阳系中的一颗行星",
         {{"A", "正确"}, {"B", "错误"}}},
        {"a 2×2 grid", "下列物质属于纯净物的是\nA．空气        B．蒸馏水\nC．海水        D．石灰石", "下列物质属于纯净物的是",
         {{"A", "空气"}, {"B", "蒸馏水"}, {"C", "海水"}, {"D", "石灰石"}}},
        {"three rows", "下列说法正确的是\nA．甲  B．乙\nC．丙\nD．丁", "下列说法正确的是", abcd},
        {"labels glued to numbers", "计算 2-6 的结果是\nA.-4B.0C.4D.10", "计算 2-6 的结果是",
         {{"A", "-4"}, {"B", "0"}, {"C", "4"}, {"D", "10"}}},
        {"labels glued to ideographs, mixed stops", "气温升高时水银柱会\nA.上升B．下降C.不变D.无法确定", "气温升高时水银柱会",
         {{"A", "上升"}, {"B", "下降"}, {"C", "不变"}, {"D", "无法确定"}}},
        {"English sentences glued", "What does Mary do?\nA.She is a doctor.B.She is a nurse.", "What does Mary do?",
         {{"A", "She is a doctor."}, {"B", "She is a nurse."}}},
        {"labels with 、", "题干\nA、甲 B、乙 C、丙 D、丁", "题干", abcd},
        {"labels with colons", "题干\nA：甲 B：乙 C: 丙 D:丁", "题干", abcd},
        {"bracketed labels", "题干\n(A) 甲 (B) 乙 （C）丙 （D）丁", "题干", abcd},
        {"English options are words", "Which of the following is a fruit?\nA. apple B. banana C. carrot D. potato",
         "Which of the following is a fruit?", {{"A", "apple"}, {"B", "banana"}, {"C", "carrot"}, {"D", "potato"}}},
        // the stem before them is prepared once more, so its score goes too
        {"labels on the stem's line", "3．已知 x=2，则 x+1=（2分） A．1 B．2 C．3 D．4", "已知 x=2，则 x+1=",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        {"options up to H", "题干 A.1 B.2 C.3 D.4 E.5 F.6 G.7 H.8", "题干",
         {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}, {"F", "6"}, {"G", "7"}, {"H", "8"}}},
        // a stem that names A first: the run of options after it wins
        {"an A inside a formula of the stem", "函数 f(x)=A.sin(x) 的最大值为 2，则 A= A. 1 B. 2 C. 3 D. 4",
         "函数 f(x)=A.sin(x) 的最大值为 2，则 A=", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        {"two runs as long: the later one", "函数 f(x)=A.sin x+B.cos x 的最大值为 2，则 A²+B²=\nA．4  B．2",
         "函数 f(x)=A.sin x+B.cos x 的最大值为 2，则 A²+B²=", {{"A", "4"}, {"B", "2"}}},
        {"points A、B of the stem", "已知点A、B的距离为 2，则 AB 的中点到 A 的距离为\nA．1  B．2  C．3  D．4",
         "已知点A、B的距离为 2，则 AB 的中点到 A 的距离为", {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        // a line after the last label continues the last option, as with lettered lines
        {"a closing line continues the last option", "题干\nA．甲  B．乙\n（单位：米）", "题干",
         {{"A", "甲"}, {"B", "乙 （单位：米）"}}},
        {"before the fallback of four short lines", "已知集合 M={1,2}\n集合 N={2,3}\n则 M∩N=\nA．{1}   B．{2}\nC．{3}   D．∅",
         "已知集合 M={1,2}\n集合 N={2,3}\n则 M∩N=", {{"A", "{1}"}, {"B", "{2}"}, {"C", "{3}"}, {"D", "∅"}}},

        // no options: "A." in abbreviations, names and formulas, or labels out of order
        {"U.S.A.", "美国的英文缩写是 U.S.A.，它的首都是哪座城市", "美国的英文缩写是 U.S.A.，它的首都是哪座城市", {}},
        {"A.D.", "In A.D. 1900, B. Smith lived in London. When was it?",
         "In A.D. 1900, B. Smith lived in London. When was it?", {}},
        {"a point A.", "如图，过点A.作直线 l 的垂线，垂足为 B", "如图，过点A.作直线 l 的垂线，垂足为 B", {}},
        {"a formula", "函数 f(x)=A.sin(ωx+φ) 的图象如图所示，求 A 与 ω 的值",
         "函数 f(x)=A.sin(ωx+φ) 的图象如图所示，求 A 与 ω 的值", {}},
        {"points listed with 、", "点A、B、C在同一条直线上，求证", "点A、B、C在同一条直线上，求证", {}},
        {"vector products", "已知 PA.PB=PB.PC，则点 P 是三角形的", "已知 PA.PB=PB.PC，则点 P 是三角形的", {}},
        {"probabilities", "已知P(A)=0.3，P(B)=0.5，求P(A∪B)", "已知P(A)=0.3，P(B)=0.5，求P(A∪B)", {}},
        {"a ratio of sines", "在△ABC中，sin A:sin B:sin C=3:4:5，求 cos C", "在△ABC中，sin A:sin B:sin C=3:4:5，求 cos C", {}},
        {"labels out of order", "题干 A．甲 C．乙 B．丙", "题干 A．甲 C．乙 B．丙", {}},
        {"an empty option", "题干 A．甲 B． C．丙", "题干 A．甲 B． C．丙", {}},
        {"a line without labels between labels", "题干\nA．甲  B．乙\n说明文字\nC．丙", "题干\nA．甲  B．乙\n说明文字\nC．丙", {}},
        {"lower-case labels", "题干 a．甲 b．乙", "题干 a．甲 b．乙", {}},
        {"a lone bracket", "题干 A) 甲 B) 乙", "题干 A) 甲 B) 乙", {}},
        {"a judgement question", "地球绕太阳公转一周约为一年。（ ）", "地球绕太阳公转一周约为一年。（ ）", {}},
        {"a fill-in question", "水的化学式是____，氧气的化学式是____", "水的化学式是____，氧气的化学式是____", {}},

        // lettered lines decide first, whatever else a line holds
        {"one label a line first", "题干\nA．甲  B．乙\nB．丙", "题干", {{"A", "甲  B．乙"}, {"B", "丙"}}},
    };
    for (const auto& c : cases) {
        const ParsedQuestion p = parse_options(c.in);
        EXPECT_EQ(p.stem, c.stem) << c.what;
        EXPECT_EQ(p.options, c.options) << c.what;
    }
}

TEST(DetectType, Cases) {
    struct Case {
        std::string q, a, want;
    };
    const std::vector<Case> cases = {
        {"判断下列说法是否正确：地球是圆的", "", "判断题"},
        {"地球是圆的", "T", "判断题"},
        {"地球是圆的", " 错 ", "判断题"},
        {"地球是圆的", "√", "判断题"},
        {"地球是圆的", "对的", "简答题"},
        {"【单选题】下列说法正确的是", "", "选择题"},
        {"下列说法正确的是\nA．上升\nB．下降", "B", "选择题"},
        {"下列哪个是水果\n苹果\n白菜\n萝卜\n土豆", "", "选择题"},
        // options side by side count as options; an "A." of a formula does not
        {"方程 x²+1=0 的实数解有\nA．0个 B．1个 C．2个 D．无数个", "", "选择题"},
        {"计算 2-6 的结果\nA.-4B.0C.4D.10", "", "选择题"},
        {"函数 f(x)=A.sin(x) 的最大值为 2，求 A 的值", "", "简答题"},
        {"请填空：水的化学式是", "", "填空题"},
        {"水的化学式是____", "", "填空题"},
        {"水的化学式是＿＿", "", "填空题"},
        {"水的化学式是___", "", "简答题"},
        {"计算：1+1=?", "", "计算题"},
        // a score near the start without "计算" is no calculation question
        {"（5分）求物体的速度", "", "简答题"},
        {"名词解释：细胞", "细胞是生物体的基本单位", "简答题"},
        // the first 40 are code points: 38 astral characters leave room for "判断"
        {repeat(ASTRAL, 38) + "判断", "", "判断题"},
        {repeat(ASTRAL, 39) + "判断", "", "简答题"},
        {repeat("题", 40) + "填空", "", "简答题"},
    };
    for (const auto& c : cases) EXPECT_EQ(detect_type(c.q, c.a), c.want) << c.q << " / " << c.a;
    for (const auto& c : cases) {
        bool known = false;
        for (const char* t : TYPE_ORDER) known = known || c.want == t;
        EXPECT_TRUE(known) << c.want;
    }
}

TEST(IsValid, Cases) {
    struct Case {
        std::string q, a;
        bool want;
    };
    const std::vector<Case> cases = {
        {"下列说法正确的是哪一项", "A", true},
        {"一二三四五六七", "A", false},  // 7 characters
        {"一二三四五六七八", "A", true},
        {"一 二 三 四 五 六 七\u3000", "A", false},  // white space does not count
        {"下列说法正确的是哪一项", "", false},
        {"下列说法正确的是哪一项", " \n", false},
        {"下列说法正确的是哪一项", "无法确定题目内容", false},
        {"下列说法正确的是哪一项", "抱歉，题目不完整", false},
        {"下列说法正确的是哪一项", repeat("略", 80) + "无法确定", true},  // beyond the first 80
        {"下列说法正确的是哪一项", repeat(ASTRAL, 76) + "无法确定", false},  // 80 code points reach it
        {"提交成功 开始识别 1+1=?", "2", false},
        {"GitHub Release 下载地址在这里", "略", false},  // compared lower-cased
        {"请访问 http 开头的网址说明", "略", true},       // one interface word is fine
        {"热键：F1 显示答案窗 的说明文字", "略", false},
        {"？？？。。。！！！（）", "A", false},  // no word character
        {"①②③④⑤⑥⑦⑧", "A", true},           // numbers are word characters for Python
        {"________", "A", true},                 // so is the underscore
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid(c.q, c.a), c.want) << c.q << " / " << c.a;
}

TEST(NormKey, SameQuestionSameKey) {
    EXPECT_EQ(norm_key("题目正文内容\nA．甲\nB．乙\n查看解析"), norm_key("题目正文内容，\nA. 甲\nB. 乙"));
    EXPECT_EQ(norm_key("3．下列说法正确的是（2分）"), "下列说法正确的是");
    EXPECT_EQ(norm_key("Ｗhich IS  true？\nA\n"), "whichistrue");
    EXPECT_EQ(norm_key(""), "");
}

}  // namespace
