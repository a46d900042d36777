#pragma once
// Greedy CTC decoding of the recogniser's output for one line.

#include <string>
#include <vector>

namespace ocr_ai::detail {

// `logits` is steps x classes, row-major, the scores before the net's
// softmax. Class 0 is the blank, class i is keys[i-1], the class after the
// last key is a space. The score is the mean top probability of the kept
// characters.
struct Decoded {
    std::vector<std::string> chars;  // UTF-8, one per kept character
    std::vector<int> steps;          // the output step each was read at
    double score = 0.0;
    std::string text() const;
};
Decoded ctc_decode(const float* logits, int steps, int classes, const std::vector<std::string>& keys);

}  // namespace ocr_ai::detail
