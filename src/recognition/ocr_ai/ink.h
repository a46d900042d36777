#pragma once
// What is ink and what is background in a picture of text: the measures the
// detector's tiles and the row crops share.

#include <opencv2/core.hpp>

namespace ocr_ai::detail {

// One flat colour, give or take antialiasing: no text in it.
bool flat(const cv::Mat& rgb);

// The commonest grey of a picture: its background.
int background_shade(const cv::Mat& rgb);

// The pixels (255) whose grey differs by more than `contrast` from the
// picture's commonest grey, its background; the rest 0. Same size as `rgb`.
cv::Mat ink_mask(const cv::Mat& rgb, int contrast = 64);

}  // namespace ocr_ai::detail
