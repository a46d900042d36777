#pragma once
// Question text as OCR delivers it — interface words, scores, numbers,
// bullets, stray candidate characters — turned into clean lines, a stem and
// lettered options; the question type; whether a question/answer pair is
// worth keeping; and the key that finds duplicates. Pure text functions,
// UTF-8 in and out, counting code points.

#include <array>
#include <string>
#include <vector>

namespace question_text {

// The patterns in Python re syntax, compiled with unicode::regex (Python's
// \s). "Match" patterns carry their own "^".
namespace patterns {
// a whole line of interface text, a type heading, a score or a page counter
inline constexpr const char* NOISE_LINES =
    R"(^(提交成功|已提交|提交|开始|停止|识别|设置|确定|取消|上一题|下一题|返回|【?[单多]?选?择?题】?|判断题|填空题|简答题|计算题|计算分析题|[（(]?\s*\d+\s*分\s*[)）]?|\d+\s*/\s*\d+|试题|答题卡|倒计时.*|鼎|田|器.*)$)";
// a leading question number such as 3. or （2）
inline constexpr const char* NUM_HEAD = R"(^\s*[（(]?\s*\d+\s*[.、．)）]\s*)";
// an option line: group 1 the letter, group 2 the rest
inline constexpr const char* OPT_HEAD = R"(^\s*([A-D])\s*[.、．:：)）]?\s*(.*)$)";
// a short numbered fragment of an answer sheet or a candidate list
inline constexpr const char* JUNK_LIST = R"(^[I|丨l]?\s*\d{1,2}\s*[、.．]?\s*[^\s]{0,6}$)";
// an answer that says the question cannot be answered
inline constexpr const char* FAIL_RE =
    "无法(确定|判断|作答|识别|回答)|题目(内容)?(缺失|不完整|不清晰)|缺少题目|没有题目|不是一道(题|试题)|"
    "识别到的不(是|像)|不能仅凭|题干残缺|无法还原|缺失/|题干不完整";
inline constexpr const char* TRAILING_SCORE = R"([（(]\s*\d+(\.\d+)?\s*分\s*[)）]\s*$)";
// four ideographs in a row rescue a line from JUNK_LIST
inline constexpr const char* HAN_RUN = "[\u4e00-\u9fa5]{4,}";  // U+4E00 to U+9FA5 as literals
inline constexpr const char* ONLY_NON_WORD = R"(^[\s\W]*$)";
}  // namespace patterns

// Text from a cut marker on does not belong to the question (tried in this order).
inline constexpr std::array<const char*, 8> CUT_MARKERS = {"本题得分", "正确答案", "查看解析", "可乱序作答",
                                                           "区分大小写", "输入答案", "我的答案", "参考答案"};
// Interface words of this program or a quiz site, looked for in the lower-cased question.
inline constexpr std::array<const char*, 14> UI_WORDS = {
    "提交成功", "按住题目", "开始识别", "停止识别",   "答题卡",     "倒计时",  "github",
    "release",  "http",     "框选区域", "监控区域", "没读到文字", "显示答案窗", "热键：f1"};

// The question types in their fixed order; every type returned here is one of these.
inline constexpr std::array<const char*, 5> TYPE_ORDER = {"选择题", "判断题", "填空题", "简答题", "计算题"};

// One option of a choice question: a capital letter and its text (never
// empty from parse_options).
struct Option {
    std::string letter;
    std::string text;
    bool operator==(const Option& o) const { return letter == o.letter && text == o.text; }
};

struct ParsedQuestion {
    std::string stem;
    std::vector<Option> options;  // empty when none were found; source order
};

// The prepared lines without bare option letters, joined by line feeds.
std::string clean_stem(const std::string& q_text);

// The stem and the options: lettered lines from an "A" line followed by a
// "B" line within five lines; otherwise options side by side on a line or in
// a grid (split_at_labels, Labels::side_by_side, over the prepared lines);
// otherwise four short unlettered closing lines.
ParsedQuestion parse_options(const std::string& q_text);

// One of TYPE_ORDER, guessed from the question and (optionally) its answer.
std::string detect_type(const std::string& q_text, const std::string& answer = {});

// False for pairs not worth keeping: too short a question, no answer, an
// answer saying the question cannot be answered, captured interface text,
// or a question without a single word character.
bool is_valid(const std::string& q_text, const std::string& answer);

// The deduplication key of a question: the bank's normalize of its stem.
std::string norm_key(const std::string& q);

// Internal steps, exposed for their tests.
namespace detail {

// The retained lines of a question text, trimmed, without interface text,
// scores, question numbers, bullets and answer-sheet fragments; nothing
// from a cut marker ("正确答案", "我的答案", ...) on.
std::vector<std::string> prepare_lines(const std::string& q_text);

}  // namespace detail

}  // namespace question_text
