#pragma once
// The online paper document for a list of bank questions: types mapped to
// the paper's four codes, options taken from option lines or from one line,
// judge answers written as 对/错, 2 points a question and 5 for a short
// answer.

#include <string>
#include <vector>

#include "json/json.h"
#include "question_bank/question_bank.h"

namespace online_quiz {

// "choice", "judge", "blank" or "short" for a type name of detect_type.
std::string type_code(const std::string& type_name);

Json doc_from_items(const std::vector<question_bank::Item>& items, const std::string& title);

}  // namespace online_quiz
