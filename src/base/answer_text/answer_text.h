#pragma once
// The answer text: "答案：" and the answer on the first line, then the
// analysis ("解析：" in texts the program composes; model output may mark it
// with Markdown decorations, brackets or nothing). These routines take it
// apart for display, complete a bare option letter with the option's
// wording, and guess an answer out of a worked solution. Pure text
// functions, UTF-8 in and out.

#include <array>
#include <string>

namespace answer_text {

// The patterns in Python re syntax, compiled with unicode::regex.
namespace patterns {
// The answer and analysis labels: marks, then a bracket form (colon
// optional) or a bare form (colon required), then marks.
inline constexpr const char* LBL_ANS =
    R"([*_#>\s]*(?:[\[【]\s*答\s*案\s*[\]】][*_#>\s]*[:：]?|答\s*案[*_#>\s]*[:：])[*_#>\s]*)";
inline constexpr const char* LBL_JX =
    R"([*_#>\s]*(?:[\[【]\s*解\s*析\s*[\]】][*_#>\s]*[:：]?|解\s*析[*_#>\s]*[:：])[*_#>\s]*)";
// a line of nothing but the answer label and one option letter
inline constexpr const char* ANSWER_LETTER_LINE = R"(^\s*\**\s*答案\s*[:：]\s*\**\s*([A-Ha-h])\s*\**\s*$)";
// tried in this order; group 1 is the answer
inline constexpr std::array<const char*, 4> GUESS_PATTERNS = {
    R"(故(?:选|应选|答案选)\s*([A-H]{1,4}))",
    R"(答案\s*[:：]?\s*([A-H]{1,4}))",
    R"(答案\s*[:：]?\s*(正确|错误|对|错|是|否|√|×))",
    R"(^(正确|错误))",
};
}  // namespace patterns

struct QaParts {
    std::string answer;
    std::string analysis;
};

// (answer, analysis) for display. Labels may carry Markdown marks or
// brackets and stand anywhere; the first analysis label splits the text.
QaParts split_qa(const std::string& text);

// A first line of nothing but the answer label and one letter becomes
// "答案：B．<option text>" when last_question has that option; anything else
// comes back unchanged.
std::string ensure_answer_option(const std::string& answer, const std::string& last_question);

// The answer a worked solution states ("故选 BD", "答案：正确", ...), or "".
std::string guess_answer(const std::string& solution);

// Internal steps, exposed for their tests.
namespace detail {

// The text without decorations ("*", "_", "#", ">" and white space) at the
// start and without "*", "_", "#" and white space at the end.
std::string answer_text(const std::string& text);

// The analysis without leading decorations, and without a trailing run of
// "*" when the asterisks left do not pair up.
std::string trim_marks(const std::string& text);

}  // namespace detail

}  // namespace answer_text
