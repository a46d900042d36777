#pragma once
// The uniform question record the paper page works on, made from the
// question objects of a paper document whatever shape their fields come in.

#include <string>
#include <vector>

#include "json/json.h"

namespace online_quiz {

struct Option {
    std::string key;   // "A", "B", ... (upper case)
    std::string text;

    bool operator==(const Option& o) const { return key == o.key && text == o.text; }
};

struct Question {
    std::string type;       // "choice", "judge", "blank", "short" (lower case); "" when missing
    std::string type_name;  // "选择题", ...; "" when neither given nor known
    std::string stem;
    std::vector<Option> options;
    std::string answer;     // answerMd, else answer
    std::string analysis;
    double score = 0.0;
};

// "选择题" for "choice" and so on; "" for any other code.
std::string type_name_of(const std::string& code);

// The question objects of `doc` (an object, or its JSON text) in order;
// entries that are not objects are skipped, a document without a question
// list gives none. Fields of another
// type than text read as empty, numbers as their decimal text.
std::vector<Question> normalize(const Json& doc);

// The question's answer laid out for the bank: "答案：…\n解析：…", or
// "解析：…" alone when there is an analysis and no answer.
std::string answer_text(const Question& q);

}  // namespace online_quiz
