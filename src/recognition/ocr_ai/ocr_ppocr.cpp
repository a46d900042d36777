// PP-OCRv4 mobile (DB text detector + SVTR/CTC recogniser) run by OpenCV's
// DNN module. The models are the ones converted at set-up time
// (scripts/convert_ocr_models.py), which take any input size and batch.

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"

namespace ocr_ai::detail {

namespace {

// Detector: the longer side is brought down to this, both sides to
// multiples of 32 (the net's stride); but a large capture is shrunk by no
// more than kDetMinScale, or its 14 px text gets too small to be found.
constexpr int kDetLimit = 960;
constexpr double kDetMinScale = 0.625;
constexpr float kBinThreshold = 0.3f;   // probability that counts as text
constexpr double kBoxThreshold = 0.6;   // mean probability a box needs
constexpr double kUnclipRatio = 1.5;    // regions grow by area * this / perimeter
constexpr int kMinBoxSide = 3;

// Recogniser input: height 48, aspect kept, padded on the right.
constexpr int kRecHeight = 48;
constexpr int kRecMinWidth = 64;
// Rows whose widths are within this ratio share a batch: more padding
// costs more than another net call saves.
constexpr double kBatchRatio = 1.3;
constexpr int kRecMaxWidth = 3200;
constexpr int kRecStride = 8;  // input columns per output step
constexpr int kMaxBatch = 8;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// NCHW float blob of BGR planes (the models were trained on BGR images),
// each value (v/255 - mean[c]) / std[c].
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

class PpOcr : public OcrBackend {
public:
    PpOcr(const PpOcrFiles& files, int threads) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        // Process-wide; left alone when it already holds, so a second
        // engine (the remote service's) does not reset the pool under the
        // first one's running net.
        if (cv::getNumThreads() != std::max(1, threads)) cv::setNumThreads(std::max(1, threads));
        try {
            det_ = cv::dnn::readNetFromONNX(files.det);
            rec_ = cv::dnn::readNetFromONNX(files.rec);
        } catch (const cv::Exception& e) {
            throw OcrError("cannot load the OCR models: " + std::string(e.what()));
        }
        if (det_.empty() || rec_.empty()) throw OcrError("cannot load the OCR models");
        // With fusion on, a detection at a second input size returns an
        // all-zero map (OpenCV 4.6).
        det_.enableFusion(false);
        load_keys(files.keys);
        check_classes();
    }

    std::vector<OcrLine> run(const RgbView& view) override {
        timings = {};
        if (!view.data || view.width <= 0 || view.height <= 0) return {};
        const cv::Mat rgb(view.height, view.width, CV_8UC3, const_cast<uchar*>(view.data),
                          static_cast<size_t>(view.stride));
        try {
            auto t0 = std::chrono::steady_clock::now();
            const auto boxes = detect(rgb);
            timings.detect_ms = ms_since(t0);
            timings.boxes = static_cast<int>(boxes.size());
            if (boxes.empty()) return {};
            t0 = std::chrono::steady_clock::now();
            auto lines = read_rows(rgb, group_rows(boxes));
            timings.recognize_ms = ms_since(t0);
            return lines;
        } catch (const cv::Exception& e) {
            throw OcrError("OCR failed: " + std::string(e.what()));
        }
    }

    PpOcrTimings timings;

private:
    void load_keys(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw OcrError("cannot read the OCR dictionary " + path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            keys_.push_back(line);
        }
    }

    // The dictionary must match the recogniser's classes: blank, the keys,
    // a space. A mismatch would shift every character by one.
    void check_classes() {
        try {
            cv::Mat blob(std::vector<int>{1, 3, kRecHeight, 320}, CV_32F, cv::Scalar(0));
            rec_.setInput(blob);
            const cv::Mat out = rec_.forward();
            classes_ = out.size[2];
        } catch (const cv::Exception& e) {
            throw OcrError("the OCR recogniser does not run: " + std::string(e.what()));
        }
        if (classes_ != static_cast<int>(keys_.size()) + 2)
            throw OcrError("the OCR dictionary does not match the recogniser");
    }

    std::vector<Box> detect(const cv::Mat& rgb) {
        const double ratio =
            std::max(std::min(1.0, double(kDetLimit) / std::max(rgb.cols, rgb.rows)), kDetMinScale);
        const int dw = std::max(32, int(std::lround(rgb.cols * ratio / 32)) * 32);
        const int dh = std::max(32, int(std::lround(rgb.rows * ratio / 32)) * 32);
        cv::Mat small;
        cv::resize(rgb, small, cv::Size(dw, dh), 0, 0, cv::INTER_LINEAR);

        static const float mean[3] = {0.485f, 0.456f, 0.406f};
        static const float std_[3] = {0.229f, 0.224f, 0.225f};
        cv::Mat blob(std::vector<int>{1, 3, dh, dw}, CV_32F);
        fill_planes(small, blob.ptr<float>(), dh * dw, dw, mean, std_);
        det_.setInput(blob);
        cv::Mat out = det_.forward();
        const cv::Mat prob(out.size[2], out.size[3], CV_32F, out.ptr<float>());

        cv::Mat mask = prob > kBinThreshold;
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

    // Each row is read as one crop, so the recogniser sees the whole row
    // (short option crops on their own are read worse), and crops of
    // similar width go through the net together, padded to the widest.
    std::vector<OcrLine> read_rows(const cv::Mat& rgb, const std::vector<std::vector<Box>>& rows) {
        const int n = static_cast<int>(rows.size());
        std::vector<cv::Mat> crops(n);
        std::vector<std::vector<double>> gaps(n);
        std::vector<Box> spans(n);
        for (int i = 0; i < n; ++i) {
            int x0 = INT32_MAX, y0 = INT32_MAX, x1 = 0, y1 = 0;
            for (const Box& b : rows[i]) {
                x0 = std::min(x0, b.x), y0 = std::min(y0, b.y);
                x1 = std::max(x1, b.x + b.w), y1 = std::max(y1, b.y + b.h);
            }
            spans[i] = {x0, y0, x1 - x0, y1 - y0};
            compose_row(rgb, rows[i], spans[i], crops[i], gaps[i]);
        }
        const auto decoded = recognize_crops(crops);
        std::vector<OcrLine> lines;
        for (int i = 0; i < n; ++i) {
            std::string text = tidy_blanks(join_at_gaps(decoded[i], gaps[i]));
            if (!text.empty()) lines.push_back({spans[i], std::move(text), decoded[i].score});
        }
        return lines;
    }

    // One flat colour, give or take antialiasing.
    static bool blank(const cv::Mat& rgb) {
        cv::Mat grey;
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
        double lo = 0, hi = 0;
        cv::minMaxLoc(grey, &lo, &hi);
        return hi - lo < 48;
    }

    // The row's boxes side by side at recogniser scale, the wide gaps
    // between them (option rows) cut down to half the height: they cost
    // time and tell the recogniser nothing. `gaps` gets the middle of each
    // gap in output steps.
    static void compose_row(const cv::Mat& rgb, const std::vector<Box>& boxes, const Box& span, cv::Mat& out,
                            std::vector<double>& gaps) {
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
                // Only a blank gap is cut: the detector leaves out blanks
                // drawn as underscores, and parts of formulas.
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
        out.create(kRecHeight, total, CV_8UC3);
        int pos = 0;
        for (const Piece& p : pieces) {
            const int width = std::min(p.width, total - pos);
            if (width <= 0) break;
            cv::Mat dst = out(cv::Rect(pos, 0, width, kRecHeight));
            cv::resize(rgb(cv::Rect(p.x, span.y, p.w, span.h)), dst, dst.size(), 0, 0, cv::INTER_LINEAR);
            if (p.gap) gaps.push_back((pos + width / 2.0) / kRecStride);
            pos += width;
        }
    }

    std::vector<Decoded> recognize_crops(const std::vector<cv::Mat>& crops) {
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
            rec_.setInput(blob);
            const cv::Mat probs = rec_.forward();
            for (int j = 0; j < count; ++j)
                out[order[start + j]] = ctc_decode(probs.ptr<float>(j), probs.size[1], probs.size[2], keys_);
            ++timings.batches;
            start = end;
        }
        return out;
    }

    cv::dnn::Net det_, rec_;
    std::vector<std::string> keys_;
    int classes_ = 0;
};

}  // namespace

std::string Decoded::text() const {
    std::string t;
    for (const auto& c : chars) t += c;
    return t;
}

Decoded ctc_decode(const float* probs, int steps, int classes, const std::vector<std::string>& keys) {
    Decoded d;
    double sum = 0;
    int prev = -1;
    const int space = static_cast<int>(keys.size()) + 1;
    for (int t = 0; t < steps; ++t) {
        const float* row = probs + static_cast<size_t>(t) * classes;
        const int k = static_cast<int>(std::max_element(row, row + classes) - row);
        if (k != 0 && k != prev && k <= space) {
            d.chars.push_back(k == space ? std::string(" ") : keys[k - 1]);
            d.steps.push_back(t);
            sum += row[k];
        }
        prev = k;
    }
    d.score = d.chars.empty() ? 0.0 : sum / d.chars.size();
    return d;
}

std::string tidy_blanks(const std::string& text) {
    // An underline blank comes back as a mix like "__- -__" or "_---- -".
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '_') {
            out += text[i++];
            continue;
        }
        size_t end = i + 1, marks = 1;
        for (size_t j = i + 1; j < text.size() && (text[j] == '_' || text[j] == '-' || text[j] == ' '); ++j) {
            if (text[j] != ' ') {
                end = j + 1;
                ++marks;
            }
        }
        out += marks >= 2 ? std::string("____") : text.substr(i, end - i);
        i = end;
    }
    return out;
}

std::string join_at_gaps(const Decoded& d, const std::vector<double>& gaps) {
    std::string out;
    size_t g = 0;
    for (size_t i = 0; i < d.chars.size(); ++i) {
        bool gap = false;
        while (g < gaps.size() && gaps[g] < d.steps[i]) {
            gap = i > 0;
            ++g;
        }
        if (gap && d.chars[i] != " " && d.chars[i - 1] != " ") out += ' ';
        out += d.chars[i];
    }
    // A blank read at either end of the row is no part of its text.
    const auto first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

std::vector<std::vector<Box>> group_rows(std::vector<Box> boxes) {
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return 2 * a.y + a.h < 2 * b.y + b.h; });
    struct Row {
        std::vector<Box> boxes;
        double top, bottom;  // mean edges of its boxes
    };
    std::vector<Row> rows;
    for (const Box& b : boxes) {
        Row* best = nullptr;
        double best_overlap = 0;
        for (Row& r : rows) {
            const double overlap = std::min<double>(b.y + b.h, r.bottom) - std::max<double>(b.y, r.top);
            // Same row when they share most of the lower one's height.
            if (overlap > 0.5 * std::min<double>(b.h, r.bottom - r.top) && overlap > best_overlap) {
                best = &r;
                best_overlap = overlap;
            }
        }
        if (!best) {
            rows.push_back({{b}, double(b.y), double(b.y + b.h)});
            continue;
        }
        const double n = static_cast<double>(best->boxes.size());
        best->top = (best->top * n + b.y) / (n + 1);
        best->bottom = (best->bottom * n + b.y + b.h) / (n + 1);
        best->boxes.push_back(b);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top + a.bottom < b.top + b.bottom; });
    std::vector<std::vector<Box>> out;
    for (auto& r : rows) {
        std::sort(r.boxes.begin(), r.boxes.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
        out.push_back(std::move(r.boxes));
    }
    return out;
}

std::unique_ptr<OcrBackend> make_ppocr(const PpOcrFiles& files, int threads) {
    return std::make_unique<PpOcr>(files, threads);
}

PpOcrTimings last_timings(const OcrBackend& ppocr) {
    const auto* p = dynamic_cast<const PpOcr*>(&ppocr);
    return p ? p->timings : PpOcrTimings{};
}

}  // namespace ocr_ai::detail
