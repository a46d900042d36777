#include "ocr_ai/ppocr_recognizer.h"

#include <algorithm>
#include <fstream>
#include <numeric>

#include "ocr_ai/depthwise_layer.h"
#include "ocr_ai/pointwise_layer.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_ai/ppocr_detector.h"

namespace ocr_ai::detail {

namespace {

constexpr int kRecMinWidth = 64;
// Crops whose widths are within this ratio share a batch: more padding
// costs more than another net call saves.
constexpr double kBatchRatio = 1.3;
// OpenCV's CPU nets take no less time per crop in a batch, and each crop
// of a batch holds its share of every layer's output: batches of 8 took a
// 7680x2160 screen to 1.36 GB at its peak, of 2 to 0.60 GB (1600x1000:
// 0.39 -> 0.27 GB) in the same time and with the same text on the
// benchmark's set.
constexpr int kMaxBatch = 2;

}  // namespace

TextRecognizer::TextRecognizer(const std::string& model, const std::string& keys) {
    register_depthwise_layers();
    register_pointwise_layer();
    try {
        net_ = cv::dnn::readNetFromONNX(model);
    } catch (const cv::Exception& e) {
        throw OcrError("cannot load the OCR models: " + std::string(e.what()));
    }
    if (net_.empty()) throw OcrError("cannot load the OCR models");
    load_keys(keys);
    find_logits();
    check_classes();
}

// The output the decoder reads: the scores that go into the net's closing
// softmax, when it ends in one. The decoder needs the probabilities only of
// the characters it keeps.
void TextRecognizer::find_logits() {
    const auto ends = net_.getUnconnectedOutLayers();
    if (ends.size() != 1) return;
    const auto last = net_.getLayer(ends[0]);
    if (last->type != "Softmax") return;
    const auto inputs = net_.getLayerInputs(ends[0]);
    if (inputs.size() == 1) logits_ = inputs[0]->name;
}

void TextRecognizer::load_keys(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OcrError("cannot read the OCR dictionary " + path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        keys_.push_back(line);
    }
}

// The dictionary must match the recogniser's classes: blank, the keys, a
// space. A mismatch would shift every character by one.
void TextRecognizer::check_classes() {
    int classes = 0;
    try {
        cv::Mat blob(std::vector<int>{1, 3, kRecHeight, 320}, CV_32F, cv::Scalar(0));
        net_.setInput(blob);
        classes = net_.forward(logits_).size[2];
    } catch (const cv::Exception& e) {
        throw OcrError("the OCR recogniser does not run: " + std::string(e.what()));
    }
    if (classes != static_cast<int>(keys_.size()) + 2)
        throw OcrError("the OCR dictionary does not match the recogniser");
}

std::vector<Decoded> TextRecognizer::read(const std::vector<cv::Mat>& crops) {
    batches_ = 0;
    columns_ = 0;
    const int n = static_cast<int>(crops.size());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return crops[a].cols < crops[b].cols; });

    std::vector<Decoded> out(n);
    static const float mean[3] = {0.5f, 0.5f, 0.5f};
    static const float std_[3] = {0.5f, 0.5f, 0.5f};
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && end - start < kMaxBatch && crops[order[end]].cols <= kBatchRatio * crops[order[start]].cols)
            ++end;
        const int widest = crops[order[end - 1]].cols;
        const int width = (std::max(widest, kRecMinWidth) + kRecStride - 1) / kRecStride * kRecStride;
        const int count = end - start;
        cv::Mat blob(std::vector<int>{count, 3, kRecHeight, width}, CV_32F, cv::Scalar(0));
        for (int j = 0; j < count; ++j)
            fill_planes(crops[order[start + j]], blob.ptr<float>(j), kRecHeight * width, width, mean, std_);
        net_.setInput(blob);
        cv::Mat scores = net_.forward(logits_);
        // A net without a closing softmax gives probabilities: their logs
        // are scores whose softmax gives them back.
        if (logits_.empty()) cv::log(scores, scores);
        for (int j = 0; j < count; ++j)
            out[order[start + j]] = ctc_decode(scores.ptr<float>(j), scores.size[1], scores.size[2], keys_);
        ++batches_;
        columns_ += long(count) * width;
        start = end;
    }
    return out;
}

}  // namespace ocr_ai::detail
