#include "ocr_ai/row_crops.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "ocr_ai/ppocr_recognizer.h"

namespace ocr_ai::detail {

namespace {

// One flat colour, give or take antialiasing.
bool blank(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    double lo = 0, hi = 0;
    cv::minMaxLoc(grey, &lo, &hi);
    return hi - lo < 48;
}

struct LineRun {
    int from = 0, to = 0;  // columns [from, to)
    int bottom = 0;        // lowest row of the line
};

// Column runs of `rgb` (one row's band) that hold nothing but a thin line
// low in the band, where text stands on its baseline: the underline of a
// fill-in blank. Runs shorter than `min_length` are none.
std::vector<LineRun> underline_runs(const cv::Mat& rgb, int min_length, double lowest = 0.95) {
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    // The background is the band's commonest shade.
    int histogram[256] = {};
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x) ++histogram[row[x]];
    }
    const int background = int(std::max_element(histogram, histogram + 256) - histogram);
    const int h = grey.rows;
    const int thickness = std::max(2, h / 7);
    // Underscores in a row leave a column or two of background between them.
    const int bridge = std::max(2, h / 12);
    std::vector<LineRun> runs;
    LineRun run{-1, -1, 0};
    const auto close = [&] {
        if (run.from >= 0 && run.to - run.from >= min_length) runs.push_back(run);
        run = {-1, -1, 0};
    };
    for (int x = 0; x < grey.cols; ++x) {
        int top = h, bottom = -1, count = 0;
        for (int y = 0; y < h; ++y) {
            if (std::abs(int(grey.at<uchar>(y, x)) - background) > 64) {
                top = std::min(top, y), bottom = y, ++count;
            }
        }
        const bool line =
            count > 0 && count <= thickness && bottom - top < thickness && top >= h * 0.55 && bottom <= h * lowest;
        if (line) {
            if (run.from < 0) run = {x, x + 1, bottom};
            run.to = x + 1;
            run.bottom = std::max(run.bottom, bottom);
        } else if (count > 0 || x - run.to >= bridge) {
            close();
        }
    }
    close();
    return runs;
}

// An underline beginning right at the row's end (or ending right at its
// start), as a box of its own.
// The underscore sits below the baseline, where the detector's box may end:
// the band looked at reaches a little lower, and the box found takes the
// line in.
std::optional<Box> underline_beside(const cv::Mat& rgb, const Box& span, bool after) {
    const int reach = std::min(span.h * 30, rgb.cols);
    const int x0 = after ? span.x + span.w : std::max(0, span.x - reach);
    const int x1 = after ? std::min(rgb.cols, span.x + span.w + reach) : span.x;
    const int h = std::min(rgb.rows - span.y, span.h + span.h / 4);
    if (x1 - x0 < span.h) return std::nullopt;
    const auto runs = underline_runs(rgb(cv::Rect(x0, span.y, x1 - x0, h)), span.h, 1.0);
    if (runs.empty()) return std::nullopt;
    const LineRun& run = after ? runs.front() : runs.back();
    const int near = span.h / 2;
    if (after ? run.from > near : (x1 - x0) - run.to > near) return std::nullopt;
    return Box{x0 + run.from, span.y, run.to - run.from, std::max(span.h, std::min(h, run.bottom + 3))};
}

Box span_of(const std::vector<Box>& boxes) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = 0, y1 = 0;
    for (const Box& b : boxes) {
        x0 = std::min(x0, b.x), y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w), y1 = std::max(y1, b.y + b.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

RowCrop compose_row(const cv::Mat& rgb, const std::vector<Box>& detected) {
    std::vector<Box> boxes = detected;
    const Box found = span_of(boxes);
    if (const auto before = underline_beside(rgb, found, false)) boxes.insert(boxes.begin(), *before);
    if (const auto after = underline_beside(rgb, found, true)) boxes.push_back(*after);
    RowCrop row;
    row.span = span_of(boxes);
    const Box& span = row.span;
    const double scale = double(kRecHeight) / span.h;
    struct Piece {
        int x, w, width;  // source columns, width at recogniser scale
        bool gap;
    };
    std::vector<Piece> pieces;
    int at = span.x, total = 0;
    for (const Box& b : boxes) {
        const int start = std::max(b.x, at), end = b.x + b.w;
        if (start >= end) continue;
        if (start > at) {
            // Only a blank gap is cut: the detector leaves out blanks drawn
            // as underscores, and parts of formulas.
            int width = std::max(1, int(std::ceil((start - at) * scale)));
            if (blank(rgb(cv::Rect(at, span.y, start - at, span.h)))) width = std::min(width, kRecHeight / 2);
            pieces.push_back({at, start - at, width, true});
            total += pieces.back().width;
        }
        pieces.push_back({start, end - start, std::max(1, int(std::ceil((end - start) * scale))), false});
        total += pieces.back().width;
        at = end;
    }
    total = std::min(total, kRecMaxWidth);
    row.image.create(kRecHeight, total, CV_8UC3);
    int pos = 0;
    for (const Piece& p : pieces) {
        const int width = std::min(p.width, total - pos);
        if (width <= 0) break;
        cv::Mat dst = row.image(cv::Rect(pos, 0, width, kRecHeight));
        cv::resize(rgb(cv::Rect(p.x, span.y, p.w, span.h)), dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        if (p.gap) row.gaps.push_back((pos + width / 2.0) / kRecStride);
        pos += width;
    }
    for (const LineRun& run : underline_runs(row.image, kRecHeight, 1.0))
        row.underlines.push_back({double(run.from) / kRecStride, double(run.to) / kRecStride});
    return row;
}

}  // namespace ocr_ai::detail
