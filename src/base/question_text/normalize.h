#pragma once
// The bank's key of a question text (`norm`): equal keys are the same
// question. Keys travel through sync to other devices, so the rules are
// fixed: NFKC, no white space, no punctuation of the set below, full
// lower case (Python's str.lower(), final sigma included).

#include <string>

namespace question_text {

// "" for an empty text. UTF-8 in and out.
std::string normalize(const std::string& text);

}  // namespace question_text
