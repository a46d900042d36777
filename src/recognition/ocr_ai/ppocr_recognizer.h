#pragma once
// The SVTR/CTC line recogniser of PP-OCRv4 mobile: crops of text lines at
// its height, read in batches of similar width.

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <string>
#include <vector>

#include "ocr_ai/ctc_decode.h"

namespace ocr_ai::detail {

// Recogniser input: height 48, each output step 8 columns wide.
constexpr int kRecHeight = 48;
constexpr int kRecStride = 8;
constexpr int kRecMaxWidth = 3200;

class TextRecognizer {
public:
    // Throws OcrError when the model or its dictionary does not load or
    // they do not match.
    TextRecognizer(const std::string& model, const std::string& keys);
    // RGB crops kRecHeight high, at most kRecMaxWidth wide; one result each.
    std::vector<Decoded> read(const std::vector<cv::Mat>& crops);
    int batches_run() const { return batches_; }
    // Columns of the last read's batches, padding included: what its time
    // goes with.
    long columns_run() const { return columns_; }

private:
    void load_keys(const std::string& path);
    void find_logits();
    void check_classes();

    cv::dnn::Net net_;
    std::vector<std::string> keys_;
    std::string logits_;  // the layer read; "" is the net's output
    int batches_ = 0;
    long columns_ = 0;
};

}  // namespace ocr_ai::detail
