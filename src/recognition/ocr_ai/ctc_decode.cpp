#include "ocr_ai/ctc_decode.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>

namespace ocr_ai::detail {

namespace {

// Softmax probability of class k of one step. Only the few steps that keep
// a character need it: the net's own softmax over every step and all 6625
// classes was a twentieth of the recogniser's time.
double top_probability(const float* row, int classes, int k, cv::Mat& scratch) {
    const cv::Mat scores(1, classes, CV_32F, const_cast<float*>(row));
    cv::subtract(scores, cv::Scalar(row[k]), scratch);
    cv::exp(scratch, scratch);
    return 1.0 / cv::sum(scratch)[0];
}

}  // namespace

std::string Decoded::text() const {
    std::string t;
    for (const auto& c : chars) t += c;
    return t;
}

Decoded ctc_decode(const float* logits, int steps, int classes, const std::vector<std::string>& keys) {
    Decoded d;
    double sum = 0;
    int prev = -1;
    const int space = static_cast<int>(keys.size()) + 1;
    cv::Mat scratch;
    for (int t = 0; t < steps; ++t) {
        const float* row = logits + static_cast<size_t>(t) * classes;
        const int k = static_cast<int>(std::max_element(row, row + classes) - row);
        if (k != 0 && k != prev && k <= space) {
            d.chars.push_back(k == space ? std::string(" ") : keys[k - 1]);
            d.steps.push_back(t);
            sum += top_probability(row, classes, k, scratch);
        }
        prev = k;
    }
    d.score = d.chars.empty() ? 0.0 : sum / d.chars.size();
    return d;
}

}  // namespace ocr_ai::detail
