#pragma once
// Whether a student's answer counts: the reference's option letter or
// judge value, and the lenient comparison of answer texts.

#include <string>

#include "online_quiz/online_question.h"

namespace online_quiz {

// "对" for 对 正确 √ T t true True 是 1, "错" for 错 错误 × x X F f false
// False 否 0, else "" (exact after trimming: TRUE is neither).
std::string judge_value(const std::string& text);

// A judge question's judge value; for the others the first letter A–H of
// the answer (after leading white space, either case) in upper case; "".
std::string correct_key(const Question& q);

// The text reduced for comparison: full-width ASCII forms folded, trimmed,
// lower-cased, × ÷ ＝ written x / =, white space, brackets, quotes and
// punctuation removed; 正确/对/√ become 对 and 错误/错/×/x become 错.
std::string norm_answer(const std::string& text);

// Whether `answer` agrees with `reference`: as numbers when both read as one
// (0.5, 1/2 and 50% agree; 1.5 and 15 do not), else as reduced texts, and a
// reference of option letters (AC, A、C) agrees with the same letters in any
// order. Empty texts never agree.
bool same_answer(const std::string& reference, const std::string& answer);

}  // namespace online_quiz
