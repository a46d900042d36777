#include "ocr_ai/ppocr_detector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "ocr_ai/depthwise_layer.h"
#include "ocr_ai/pointwise_layer.h"
#include "ocr_ai/detector_tiles.h"
#include "ocr_ai/ink.h"

namespace ocr_ai::detail {

namespace {

// The longer side is brought down to this, both sides to multiples of 32
// (the net's stride); but a large capture is shrunk by no more than
// kDetMinScale, or its 14 px text gets too small to be found.
constexpr int kDetLimit = 960;
constexpr double kDetMinScale = 0.625;
constexpr float kBinThreshold = 0.3f;  // probability that counts as text
constexpr double kBoxThreshold = 0.6;  // mean probability a box needs
constexpr double kUnclipRatio = 1.5;   // regions grow by area * this / perimeter
constexpr int kMinBoxSide = 3;

}  // namespace

void fill_planes(const cv::Mat& rgb, float* dst, int plane_stride, int row_stride, const float mean[3],
                 const float std_[3]) {
    for (int c = 0; c < 3; ++c) {
        const int src_c = 2 - c;
        const float scale = 1.0f / (255.0f * std_[c]);
        const float shift = -mean[c] / std_[c];
        float* plane = dst + c * plane_stride;
        for (int y = 0; y < rgb.rows; ++y) {
            const uchar* s = rgb.ptr<uchar>(y);
            float* d = plane + y * row_stride;
            for (int x = 0; x < rgb.cols; ++x) d[x] = s[x * 3 + src_c] * scale + shift;
        }
    }
}

TextDetector::TextDetector(const std::string& model) {
    register_depthwise_layers();
    register_pointwise_layer();
    net_ = cv::dnn::readNetFromONNX(model);
    // With fusion on, a detection at a second input size returns an
    // all-zero map (OpenCV 4.6).
    net_.enableFusion(false);
}

cv::Mat TextDetector::probability(const cv::Mat& input) {
    static const float mean[3] = {0.485f, 0.456f, 0.406f};
    static const float std_[3] = {0.229f, 0.224f, 0.225f};
    const auto tiles = detector_tiles(input.cols, input.rows);
    cv::Mat prob(input.rows, input.cols, CV_32F, cv::Scalar(0));
    for (const DetectorTile& t : tiles) {
        const cv::Mat part = input(cv::Rect(t.read.x, t.read.y, t.read.w, t.read.h));
        // Empty stretches of a large screen cost nothing; a whole picture
        // still runs (the warm-up is a blank one).
        if (tiles.size() > 1 && flat(part)) continue;
        cv::Mat blob(std::vector<int>{1, 3, part.rows, part.cols}, CV_32F);
        fill_planes(part, blob.ptr<float>(), part.rows * part.cols, part.cols, mean, std_);
        net_.setInput(blob);
        const cv::Mat out = net_.forward();
        ++tiles_run_;
        CV_Assert(out.dims == 4 && out.size[2] == part.rows && out.size[3] == part.cols);
        const cv::Mat map(out.size[2], out.size[3], CV_32F, const_cast<float*>(out.ptr<float>()));
        const cv::Rect keep(t.keep.x - t.read.x, t.keep.y - t.read.y, t.keep.w, t.keep.h);
        map(keep).copyTo(prob(cv::Rect(t.keep.x, t.keep.y, t.keep.w, t.keep.h)));
    }
    return prob;
}

std::vector<Box> TextDetector::detect(const cv::Mat& rgb) {
    tiles_run_ = 0;
    const double ratio = std::max(std::min(1.0, double(kDetLimit) / std::max(rgb.cols, rgb.rows)), kDetMinScale);
    const int dw = std::max(32, int(std::lround(rgb.cols * ratio / 32)) * 32);
    const int dh = std::max(32, int(std::lround(rgb.rows * ratio / 32)) * 32);
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(dw, dh), 0, 0, cv::INTER_LINEAR);
    const cv::Mat prob = probability(small);
    small.release();

    const cv::Mat mask = prob > kBinThreshold;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    const double sx = double(rgb.cols) / dw, sy = double(rgb.rows) / dh;
    std::vector<Box> boxes;
    cv::Mat region;
    for (const auto& contour : contours) {
        const cv::Rect r = cv::boundingRect(contour);
        if (std::min(r.width, r.height) < kMinBoxSide) continue;
        // Mean probability inside the region itself, not its whole
        // bounding rectangle.
        region.create(r.size(), CV_8U);
        region.setTo(0);
        cv::drawContours(region, std::vector<std::vector<cv::Point>>{contour}, 0, cv::Scalar(255), cv::FILLED,
                         cv::LINE_8, cv::noArray(), 0, -r.tl());
        if (cv::mean(prob(r), region)[0] < kBoxThreshold) continue;
        // Grow back by the margin the detector was trained to leave out.
        const double d = r.area() * kUnclipRatio / (2.0 * (r.width + r.height));
        const double x0 = std::max(0.0, (r.x - d) * sx), y0 = std::max(0.0, (r.y - d) * sy);
        const double x1 = std::min(double(rgb.cols), (r.x + r.width + d) * sx);
        const double y1 = std::min(double(rgb.rows), (r.y + r.height + d) * sy);
        Box b{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1 - std::floor(x0))),
              int(std::ceil(y1 - std::floor(y0)))};
        b.w = std::min(b.w, rgb.cols - b.x);
        b.h = std::min(b.h, rgb.rows - b.y);
        if (std::min(b.w, b.h) < kMinBoxSide + 2) continue;
        boxes.push_back(b);
    }
    return boxes;
}

}  // namespace ocr_ai::detail
