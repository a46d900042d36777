#include "ocr_ai/ctc_decode.h"

#include <algorithm>
#include <cstddef>

namespace ocr_ai::detail {

std::string Decoded::text() const {
    std::string t;
    for (const auto& c : chars) t += c;
    return t;
}

Decoded ctc_decode(const float* probs, int steps, int classes, const std::vector<std::string>& keys) {
    Decoded d;
    double sum = 0;
    int prev = -1;
    const int space = static_cast<int>(keys.size()) + 1;
    for (int t = 0; t < steps; ++t) {
        const float* row = probs + static_cast<size_t>(t) * classes;
        const int k = static_cast<int>(std::max_element(row, row + classes) - row);
        if (k != 0 && k != prev && k <= space) {
            d.chars.push_back(k == space ? std::string(" ") : keys[k - 1]);
            d.steps.push_back(t);
            sum += row[k];
        }
        prev = k;
    }
    d.score = d.chars.empty() ? 0.0 : sum / d.chars.size();
    return d;
}

}  // namespace ocr_ai::detail
