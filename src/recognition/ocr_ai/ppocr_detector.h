#pragma once
// The DB text detector of PP-OCRv4 mobile: boxes of text lines, in the
// coordinates of the picture it is given.

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <string>
#include <vector>

#include "ocr_ai/ocr_backend.h"

namespace ocr_ai::detail {

class TextDetector {
public:
    // Throws cv::Exception when the model does not load.
    explicit TextDetector(const std::string& model);
    std::vector<Box> detect(const cv::Mat& rgb);
    int tiles_run() const { return tiles_run_; }

private:
    // The text probability of each pixel of `input` (detector scale), read
    // tile by tile.
    cv::Mat probability(const cv::Mat& input);

    cv::dnn::Net net_;
    int tiles_run_ = 0;
};

// NCHW float blob planes of BGR (the models were trained on BGR images),
// each value (v/255 - mean[c]) / std[c].
void fill_planes(const cv::Mat& rgb, float* dst, int plane_stride, int row_stride, const float mean[3],
                 const float std_[3]);

}  // namespace ocr_ai::detail
