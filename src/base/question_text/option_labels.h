#pragma once
// Options written on one line with each other or with the stem
// ("A．0个   B．1个   C．2个   D．无数个"): where their labels stand, and the
// text cut there into a stem and lettered options. One splitter for the
// options side by side of printed papers (parse_options) and for the inline
// options of online paper texts (online_quiz).

#include <string>

#include "question_text/question_text.h"

namespace question_text {

namespace patterns {
// A label of options side by side, searched in one line; the letter is the
// group that took part (1, 2 or 3). After the line's start or white space:
// the letter, then "．", ".", "、", or ":"/"：" not run on into a Latin
// letter ("sin A:sin B"); or a bracketed "(A)". Glued to the text before it,
// as OCR reads "A.-4B.0": "．", "." or "、" right after the letter, which
// follows no Latin letter ("PA.PB", "USA."). A lone ")" is no label:
// "P(A)", "(sin A)".
inline constexpr const char* SIDE_LABEL =
    R"((?:^|(?<=\s))(?:([A-H])\s*(?:[.．、]|[:：](?![A-Za-z]))|[(（]([A-H])[)）])\s*)"
    R"(|(?<=[^\sA-Za-z])([A-H])[.．、]\s*)";
// A label of an online paper text, searched in the whole text: a capital
// A–H at its start or after white space, then one of ．.、)）:： with
// optional blanks around it. The look-behind keeps the blank before a letter
// free, so an option left empty ("A．  B．乙") does not swallow the next one.
inline constexpr const char* SPACED_LABEL = R"((?:^|(?<=\s))([A-H])\s*[．.、)）:：]\s*)";
}  // namespace patterns

enum class Labels {
    // Options side by side as OCR reads printed papers: the labels
    // (SIDE_LABEL) run A, B, C … in order, two or more of them, with no
    // other label between; each line after the first label's line up to the
    // last label's line begins with a label; no option text is empty. Of
    // several such runs the longest wins, and of equally long ones the last
    // (options close a question). Line breaks inside an option become blanks.
    side_by_side,
    // Online paper texts: every SPACED_LABEL place counts, in any order and
    // with empty texts, from two places on.
    spaced,
};

// The text cut at its option labels: the stem is the text before the first
// label, each option the text from its label to the next one (the last one
// to the end), all trimmed. Without labels enough: an empty stem and no
// options.
ParsedQuestion split_at_labels(const std::string& text, Labels labels);

}  // namespace question_text
