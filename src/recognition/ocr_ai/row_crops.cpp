#include "ocr_ai/row_crops.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "ocr_ai/ink.h"
#include "ocr_ai/ppocr_recognizer.h"

namespace ocr_ai::detail {

namespace {

struct LineRun {
    int from = 0, to = 0;  // columns [from, to)
    int bottom = 0;        // lowest row of the line
};

// Column runs of `rgb` (one row's band) that hold nothing but a thin line
// low in the band, where text stands on its baseline: the underline of a
// fill-in blank. Runs shorter than `min_length` are none.
std::vector<LineRun> underline_runs(const cv::Mat& rgb, int min_length, double lowest = 0.95) {
    const cv::Mat ink = ink_mask(rgb);
    const int h = ink.rows, w = ink.cols;
    const int thickness = std::max(2, h / 7);
    // Per column: ink count, first and last ink row.
    std::vector<int> count(w, 0), top(w, h), bottom(w, -1);
    for (int y = 0; y < h; ++y) {
        const uchar* row = ink.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (!row[x]) continue;
            ++count[x];
            top[x] = std::min(top[x], y);
            bottom[x] = y;
        }
    }
    // Underscores in a row leave a column or two of background between them.
    const int bridge = std::max(2, h / 12);
    std::vector<LineRun> runs;
    LineRun run{-1, -1, 0};
    // Pieces of line after a break: a full stop right after the blank
    // looks like a short one and is no part of it.
    int piece_from = -1, before_piece = -1;
    const auto close = [&] {
        if (run.from >= 0 && piece_from > run.from && run.to - piece_from < h / 4) run.to = before_piece;
        if (run.from >= 0 && run.to - run.from >= min_length) runs.push_back(run);
        run = {-1, -1, 0};
    };
    for (int x = 0; x < w; ++x) {
        const bool line = count[x] > 0 && count[x] <= thickness && bottom[x] - top[x] < thickness &&
                          top[x] >= h * 0.55 && bottom[x] <= h * lowest;
        if (line) {
            if (run.from < 0) run = {x, x, bottom[x]}, piece_from = x;
            if (run.to < x) piece_from = x, before_piece = run.to;
            run.to = x + 1;
            run.bottom = std::max(run.bottom, bottom[x]);
        } else if (count[x] > 0 || x - run.to >= bridge) {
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
    const int reach = std::min(span.h * 12, rgb.cols);
    const int x0 = after ? span.x + span.w : std::max(0, span.x - reach);
    const int x1 = after ? std::min(rgb.cols, span.x + span.w + reach) : span.x;
    const int h = std::min(rgb.rows - span.y, span.h + span.h / 4);
    if (x1 - x0 < span.h) return std::nullopt;
    const auto runs = underline_runs(rgb(cv::Rect(x0, span.y, x1 - x0, h)), span.h, 1.0);
    if (runs.empty()) return std::nullopt;
    const LineRun& run = after ? runs.front() : runs.back();
    const int near = span.h / 2;
    if (after ? run.from > near : (x1 - x0) - run.to > near) return std::nullopt;
    int end = run.to;
    if (after) {
        // What follows the blank on the line ("______℃。") is often too
        // small for the detector on its own: it goes with the line up to
        // the next wide stretch of background.
        const cv::Mat band = rgb(cv::Rect(x0, span.y, x1 - x0, span.h));
        cv::Mat grey;
        cv::cvtColor(band, grey, cv::COLOR_RGB2GRAY);
        cv::Mat lo, hi;
        cv::reduce(grey, lo, 0, cv::REDUCE_MIN);
        cv::reduce(grey, hi, 0, cv::REDUCE_MAX);
        const int background = grey.at<uchar>(0, std::min(run.to, grey.cols - 1));
        for (int x = run.to, empty = 0; x < grey.cols && empty < span.h * 3 / 4; ++x) {
            const bool ink = std::abs(lo.at<uchar>(0, x) - background) > 64 || std::abs(hi.at<uchar>(0, x) - background) > 64;
            empty = ink ? 0 : empty + 1;
            if (ink) end = x + 1;
        }
        end = std::min(grey.cols, end + span.h / 4);
    }
    return Box{x0 + run.from, span.y, end - run.from, std::max(span.h, std::min(h, run.bottom + 3))};
}


// A radio circle, a check box, a square icon: about as wide as high, the
// same when mirrored either way, and either hollow in the middle or solid.
// No letter or ideograph is all of that (O and 口 are, but stand close to
// what follows them).
bool mark_shape(const cv::Mat& ink) {
    const double aspect = double(ink.cols) / ink.rows;
    if (aspect < 0.8 || aspect > 1.25) return false;
    cv::Mat flipped;
    const double total = cv::countNonZero(ink);
    // Thin antialiased rings are off by a pixel here and there.
    const auto same_mirrored = [&](int axis) {
        cv::flip(ink, flipped, axis);
        cv::dilate(flipped, flipped, cv::Mat());
        return total > 0 && cv::countNonZero(ink & flipped) / total > 0.85;
    };
    if (!same_mirrored(0) || !same_mirrored(1)) return false;
    const double filled = double(cv::countNonZero(ink)) / ink.total();
    const cv::Mat middle = ink(cv::Rect(ink.cols / 4, ink.rows / 4, std::max(1, ink.cols / 2), std::max(1, ink.rows / 2)));
    const double hollow = double(cv::countNonZero(middle)) / middle.total();
    return filled > 0.8 || hollow < 0.03;
}

// Paints over the marks of a row's band (background shade): blocks of ink
// with a mark's shape, high enough not to be a dot, with a clear gap after
// them. The recogniser reads them as "O", "○" or "■" otherwise.
void erase_marks(cv::Mat& band) {
    const cv::Mat ink = ink_mask(band);
    cv::Mat any;
    cv::reduce(ink, any, 0, cv::REDUCE_MAX);
    const int h = band.rows;
    // Blocks of columns with ink, split at background columns.
    std::vector<std::pair<int, int>> blocks;
    for (int x = 0; x < ink.cols; ++x) {
        if (!any.at<uchar>(0, x)) continue;
        if (blocks.empty() || blocks.back().second < x) blocks.push_back({x, x});
        blocks.back().second = x + 1;
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [from, to] = blocks[i];
        const int gap_after = i + 1 < blocks.size() ? blocks[i + 1].first - to : ink.cols - to;
        // The first block has the row's edge before it.
        const int gap_before = i > 0 ? from - blocks[i - 1].second : h;
        if (i + 1 >= blocks.size()) continue;  // nothing after it to read
        const cv::Rect cols(from, 0, to - from, h);
        const cv::Rect r = cv::boundingRect(ink(cols));
        if (r.height < h * 0.3 || gap_after < r.height * 0.3 || gap_before < r.height * 0.3) continue;
        if (!mark_shape(ink(cols)(r))) continue;
        const cv::Vec3b shade = band.at<cv::Vec3b>(h / 2, to + gap_after / 2);  // in the gap after it
        // With the faint columns of its antialiased rim, which read as "」".
        const int rim = std::max(2, h / 16);
        const int x0 = std::max(0, from - rim), x1 = std::min(ink.cols, to + rim);
        band(cv::Rect(x0, 0, x1 - x0, h)).setTo(cv::Scalar(shade[0], shade[1], shade[2]));
    }
}

// Outlines drawn around text or fields (a tag's frame, an answer box, a
// check box with its tick) read as "【", "」" or "）" at the row's ends. A
// frame is one connected stroke along the four sides of its bounding box
// with nothing of it inside; it is told from "口" and the like by holding
// other ink, being much wider than high, or reaching beyond the row's band.
// `region` is the band with room around it, so frames crossing the band
// are seen whole; `band` is `at` in it.
void erase_frames(const cv::Mat& region, const cv::Rect& at, cv::Mat& band) {
    // Thin lines come out faint once enlarged.
    const cv::Mat ink = ink_mask(region, 40);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
    const int edge = std::max(2, at.height / 10);  // how far from a side a frame's stroke may run
    std::optional<cv::Scalar> background;
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (std::min(r.width, r.height) < 4 * edge || (r & at).empty()) continue;  // a line, a dot, elsewhere
        const cv::Mat mine = labels(r) == i;
        const cv::Rect inner(edge, edge, r.width - 2 * edge, r.height - 2 * edge);
        if (cv::countNonZero(mine(inner)) > cv::countNonZero(mine) / 50) continue;  // strokes inside: a glyph
        const auto drawn = [&](const cv::Rect& side, int length) {
            cv::Mat along;
            cv::reduce(mine(side), along, side.width > side.height ? 0 : 1, cv::REDUCE_MAX);
            return cv::countNonZero(along) >= length * 0.6;
        };
        if (!drawn({0, 0, r.width, edge}, r.width) || !drawn({0, r.height - edge, r.width, edge}, r.width) ||
            !drawn({0, 0, edge, r.height}, r.height) || !drawn({r.width - edge, 0, edge, r.height}, r.height))
            continue;
        const bool holds_ink = cv::countNonZero(ink(r)(inner)) > 0;
        const bool wide = r.width >= 2 * r.height;
        const bool beyond = r.y < at.y || r.y + r.height > at.y + at.height;
        if (!holds_ink && !wide && !beyond) continue;
        if (!background) background = cv::mean(band, ~ink(at));
        // Its pixels and their antialiased rims; all of a check box, whose
        // tick is no text either.
        cv::Mat paint = cv::Mat(labels == i);
        const bool check_box = r.height <= at.height && r.width * 4 <= r.height * 5 && r.height * 4 <= r.width * 5;
        if (check_box) paint(r).setTo(255);
        paint = paint(at).clone();
        cv::dilate(paint, paint, cv::Mat(), cv::Point(-1, -1), std::max(2, at.height / 16));
        band.setTo(*background, paint);
    }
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
    cv::Mat band = rgb(cv::Rect(span.x, span.y, span.w, span.h)).clone();
    {
        const cv::Rect at(span.x, span.y, span.w, span.h);
        // Room for a tag's frame or an answer field, not for a whole
        // screen's width.
        const int dx = span.h * 20, dy = span.h * 3 / 2;
        const cv::Rect region =
            cv::Rect(at.x - dx, at.y - dy, at.width + 2 * dx, at.height + 2 * dy) & cv::Rect(0, 0, rgb.cols, rgb.rows);
        erase_frames(rgb(region), at - region.tl(), band);
    }
    erase_marks(band);
    // Blank columns at the row's ends beyond a margin (where marks were
    // painted out, or a box was loose) are no part of it: read at length,
    // a blank lead turns "A" into "Ａ", and every column costs time.
    int from = span.x, to = span.x + span.w;
    {
        cv::Mat any;
        cv::reduce(ink_mask(band), any, 0, cv::REDUCE_MAX);
        std::vector<cv::Point> inked;
        cv::findNonZero(any, inked);
        const int margin = span.h / 4;
        if (!inked.empty()) {
            from += std::max(0, inked.front().x - margin);
            to -= std::max(0, span.w - inked.back().x - 1 - margin);
        }
    }
    const double scale = double(kRecHeight) / span.h;
    struct Piece {
        int x, w, width;  // source columns, width at recogniser scale
        bool gap;
    };
    std::vector<Piece> pieces;
    int at = from, total = 0;
    for (const Box& b : boxes) {
        const int start = std::max(b.x, at), end = std::min(b.x + b.w, to);
        if (start >= end) continue;
        if (start > at) {
            // Only a blank gap is cut: the detector leaves out blanks drawn
            // as underscores, and parts of formulas.
            int width = std::max(1, int(std::ceil((start - at) * scale)));
            if (flat(band(cv::Rect(at - span.x, 0, start - at, span.h)))) width = std::min(width, kRecHeight / 2);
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
        cv::resize(band(cv::Rect(p.x - span.x, 0, p.w, span.h)), dst, dst.size(), 0, 0, cv::INTER_LINEAR);
        if (p.gap) row.gaps.push_back((pos + width / 2.0) / kRecStride);
        pos += width;
    }
    for (const LineRun& run : underline_runs(row.image, kRecHeight, 1.0))
        row.underlines.push_back({double(run.from) / kRecStride, double(run.to) / kRecStride});
    return row;
}

}  // namespace ocr_ai::detail
