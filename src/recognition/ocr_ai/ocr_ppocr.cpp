// PP-OCRv4 mobile (DB text detector + SVTR/CTC recogniser) run by OpenCV's
// DNN module. The models are the ones converted at set-up time
// (scripts/convert_ocr_models.py), which take any input size and batch.

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ink.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_ai/ppocr_detector.h"
#include "ocr_ai/ppocr_recognizer.h"
#include "ocr_ai/row_crops.h"
#include "ocr_ai/row_layout.h"

namespace ocr_ai::detail {

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// cv::setNumThreads is process-wide and resets the pool under a net that
// runs: the first engine alive sets it, later ones while it lives keep it.
std::mutex threads_mutex;
int engines_alive = 0;

void take_threads(int threads) {
    const std::lock_guard<std::mutex> lock(threads_mutex);
    if (engines_alive++ == 0 && cv::getNumThreads() != threads) cv::setNumThreads(threads);
}

void release_threads() {
    const std::lock_guard<std::mutex> lock(threads_mutex);
    --engines_alive;
}

std::unique_ptr<TextDetector> load_detector(const std::string& path) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    try {
        return std::make_unique<TextDetector>(path);
    } catch (const cv::Exception& e) {
        throw OcrError("cannot load the OCR models: " + std::string(e.what()));
    }
}

class PpOcr final : public OcrBackend {
public:
    PpOcr(const PpOcrFiles& files, int threads)
        : det_(load_detector(files.det)), rec_(files.rec, files.keys) {
        take_threads(std::max(1, threads));
    }
    ~PpOcr() override { release_threads(); }
    PpOcr(const PpOcr&) = delete;
    PpOcr& operator=(const PpOcr&) = delete;

    std::vector<OcrLine> run(const RgbView& view) override {
        timings = {};
        if (!view.data || view.width <= 0 || view.height <= 0) return {};
        const cv::Mat rgb(view.height, view.width, CV_8UC3, const_cast<uchar*>(view.data),
                          static_cast<size_t>(view.stride));
        try {
            auto t0 = std::chrono::steady_clock::now();
            const auto boxes = det_->detect(rgb);
            timings.detect_ms = ms_since(t0);
            timings.boxes = static_cast<int>(boxes.size());
            timings.tiles = det_->tiles_run();
            if (boxes.empty()) return {};
            t0 = std::chrono::steady_clock::now();
            auto lines = read_rows(rgb, group_rows(boxes));
            timings.recognize_ms = ms_since(t0);
            timings.batches = rec_.batches_run();
            timings.columns = rec_.columns_run();
            return lines;
        } catch (const cv::Exception& e) {
            throw OcrError("OCR failed: " + std::string(e.what()));
        }
    }

    std::string about() const override { return "PP-OCR（" + std::to_string(cv::getNumThreads()) + " 线程）"; }

    PpOcrTimings timings;

private:
    // Each row is read as one crop, so the recogniser sees the whole row
    // (short option crops on their own are read worse), unless its boxes
    // stand far apart: then each piece is a crop, and the pieces are joined
    // with a blank.
    //
    // A small box on a patch of its own colour (a number on a badge beside a
    // label) is read on its own, found again by the detector on its
    // surroundings enlarged to the usual line's height: at the size it has,
    // the detector cuts it short and the recogniser drops it.
    std::vector<OcrLine> read_rows(const cv::Mat& rgb, const std::vector<std::vector<Box>>& rows) {
        std::vector<int> heights;
        for (const auto& row : rows)
            for (const Box& b : row) heights.push_back(b.h);
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const int usual = heights[heights.size() / 2];
        std::vector<RowCrop> crops;
        std::vector<size_t> row_of;
        for (size_t r = 0; r < rows.size(); ++r) {
            for (const auto& far_piece : split_far_apart(rows[r])) {
                std::vector<Box> piece;
                const auto flush = [&] {
                    if (piece.empty()) return;
                    crops.push_back(compose_row(rgb, piece));
                    row_of.push_back(r);
                    piece.clear();
                };
                for (const Box& b : far_piece) {
                    auto again = badge(rgb, b, usual) ? read_enlarged(rgb, b, usual) : std::vector<RowCrop>{};
                    if (again.empty()) {
                        piece.push_back(b);
                        continue;
                    }
                    flush();
                    for (RowCrop& c : again) {
                        crops.push_back(std::move(c));
                        row_of.push_back(r);
                    }
                }
                flush();
            }
        }
        std::vector<cv::Mat> images;
        images.reserve(crops.size());
        for (const RowCrop& c : crops) images.push_back(c.image);
        const auto decoded = rec_.read(images);

        std::vector<OcrLine> lines;
        size_t line_row = 0, line_chars = 0;
        for (size_t i = 0; i < crops.size(); ++i) {
            const Decoded d = keep_underlines(decoded[i], crops[i].underlines);
            std::vector<double> gaps = crops[i].gaps;
            const auto wide = wide_gaps(d);
            gaps.insert(gaps.end(), wide.begin(), wide.end());
            std::string text = tidy_blanks(join_at_gaps(d, gaps));
            if (text.empty()) continue;
            if (lines.empty() || row_of[i] != line_row) {
                lines.push_back({crops[i].span, std::move(text), d.score});
                line_row = row_of[i];
                line_chars = d.chars.size();
                continue;
            }
            OcrLine& line = lines.back();
            // The row's score weighs its pieces by their characters.
            const double n0 = double(line_chars), n1 = double(d.chars.size());
            line.score = (line.score * n0 + d.score * n1) / std::max(1.0, n0 + n1);
            line_chars += d.chars.size();
            line.text += " " + text;
            const Box& s = crops[i].span;
            const int x1 = std::max(line.box.x + line.box.w, s.x + s.w);
            const int y1 = std::max(line.box.y + line.box.h, s.y + s.h);
            line.box.y = std::min(line.box.y, s.y);
            line.box.w = x1 - line.box.x;
            line.box.h = y1 - line.box.y;
        }
        return lines;
    }

    // A box under three quarters of the usual line's height and no longer
    // than four of its own, on a background of another shade than around
    // it.
    static bool badge(const cv::Mat& rgb, const Box& b, int usual) {
        if (b.h >= 0.75 * usual || b.w > 4 * b.h) return false;
        const int m = usual;
        const cv::Rect own(b.x, b.y, b.w, b.h);
        const cv::Rect around = cv::Rect(b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m) & cv::Rect(0, 0, rgb.cols, rgb.rows);
        return std::abs(background_shade(rgb(own)) - background_shade(rgb(around))) > 64;
    }

    // Crops of what the detector finds around `box` enlarged so that it
    // stands as high as the usual line; none when it finds nothing. Their
    // spans are the box's own.
    std::vector<RowCrop> read_enlarged(const cv::Mat& rgb, const Box& box, int usual) {
        const int m = box.h / 2;
        const cv::Rect around = cv::Rect(box.x - m, box.y - m, box.w + 2 * m, box.h + 2 * m) & cv::Rect(0, 0, rgb.cols, rgb.rows);
        const double scale = std::clamp(double(usual) / box.h, 1.3, 3.0);
        cv::Mat big;
        cv::resize(rgb(around), big, cv::Size(), scale, scale, cv::INTER_CUBIC);
        std::vector<RowCrop> out;
        for (const auto& row : group_rows(det_->detect(big))) {
            out.push_back(compose_row(big, row));
            out.back().span = box;
        }
        return out;
    }

    std::unique_ptr<TextDetector> det_;
    TextRecognizer rec_;
};

}  // namespace

std::unique_ptr<OcrBackend> make_ppocr(const PpOcrFiles& files, int threads) {
    return std::make_unique<PpOcr>(files, threads);
}

PpOcrTimings last_timings(const OcrBackend& ppocr) {
    const auto* p = dynamic_cast<const PpOcr*>(&ppocr);
    return p ? p->timings : PpOcrTimings{};
}

}  // namespace ocr_ai::detail
