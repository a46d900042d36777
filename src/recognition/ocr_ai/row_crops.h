#pragma once
// The picture the recogniser reads for one row of detected boxes.

#include <opencv2/core.hpp>

#include <vector>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/row_layout.h"

namespace ocr_ai::detail {

struct RowCrop {
    Box span;                  // the row in the picture
    cv::Mat image;             // RGB at recogniser height
    std::vector<double> gaps;  // middles of the gaps between its boxes, in output steps
    std::vector<StepSpan> underlines;  // fill-in blanks drawn as a line
};

// The row's boxes side by side at recogniser scale, the blank gaps between
// them cut down to half the height: they cost time and tell the recogniser
// nothing. A fill-in underline that the detector left off either end of
// the row is taken in.
RowCrop compose_row(const cv::Mat& rgb, const std::vector<Box>& boxes);

}  // namespace ocr_ai::detail
