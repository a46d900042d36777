/*
 * Judges a picture by its grey levels alone, taking the commonest shade as background and pixels
 * far from it as ink.
 */
#include "ocr_ai/ink.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace ocr_ai::detail {

namespace {

int commonest_shade(const cv::Mat& grey) {
    // Every other pixel of every other row is plenty.
    int histogram[256] = {};
    for (int y = 0; y < grey.rows; y += 2) {
        const uchar* row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; x += 2) ++histogram[row[x]];
    }
    // On a tie the darker shade wins, as max_element returns the first maximum.
    return int(std::max_element(histogram, histogram + 256) - histogram);
}

}  // namespace

int background_shade(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    return commonest_shade(grey);
}

bool flat(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    double lo = 0, hi = 0;
    cv::minMaxLoc(grey, &lo, &hi);
    return hi - lo < 48;
}

cv::Mat ink_mask(const cv::Mat& rgb, int contrast) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Mat ink;
    // The absolute difference finds dark text on light and light on dark. On background 255 with
    // contrast 64, grey 190 is ink and 191 is not.
    cv::absdiff(grey, cv::Scalar(commonest_shade(grey)), ink);
    return ink > contrast;
}

}  // namespace ocr_ai::detail
