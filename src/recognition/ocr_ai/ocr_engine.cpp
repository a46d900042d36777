/*
 * Reads the text in a QImage through whichever OCR backend it holds. recognize converts the image
 * to RGB, enlarges small ones, times the backend's run and joins the lines that score well enough.
 * The constructor runs the backend once beforehand, so that first-use costs fall there.
 */
#include "ocr_ai/ocr_engine.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cmath>
#include <vector>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_module.h"

namespace ocr_ai {

namespace detail {

// The longer side picks the factor for both, which keeps the proportions: 600x400 becomes
// 1320x880, and from 1100 up the size stays.
std::pair<int, int> upscaled_size(int w, int h) {
    const int m = std::max(w, h);
    const double f = m < 700 ? 2.2 : m < 1100 ? 1.7 : 1.0;
    if (f == 1.0) return {w, h};
    return {static_cast<int>(w * f), static_cast<int>(h * f)};
}

}  // namespace detail

namespace {

std::vector<detail::OcrLine> run_timed(detail::OcrBackend& backend, const detail::RgbView& view, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    auto lines = backend.run(view);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return lines;
}

}  // namespace

OcrEngine::OcrEngine() : OcrEngine(detail::make_default()) {}

OcrEngine::OcrEngine(std::unique_ptr<detail::OcrBackend> backend) : backend_(std::move(backend)) {
    if (!backend_) throw OcrError("no OCR engine");
    if (const std::string said = backend_->about(); !said.empty()) about_ = "OCR：" + said;
    // Lazy set-up inside the engine would otherwise land on the first capture.
    std::vector<unsigned char> white(200 * 60 * 3, 255);
    try {
        // The result is dropped and a failure ignored; an engine that really fails will throw
        // again from recognize, which does not catch it.
        backend_->run({white.data(), 200, 60, 200 * 3});
    } catch (...) {
    }
}

OcrEngine::~OcrEngine() = default;

OcrResult OcrEngine::recognize(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull() || rgb.width() <= 0 || rgb.height() <= 0) return {{}, 0.0, 0.0, about_};

    detail::RgbView view{rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine())};
    // `view` only points at pixels, so `scaled` and `rgb` must outlive the run below.
    std::vector<unsigned char> scaled;
    try {
        const auto [w, h] = detail::upscaled_size(view.width, view.height);
        if (w != view.width || h != view.height) {
            detail::ocr_module().resize(view, w, h, scaled);
            // Set only after resize has returned, so if that throws, the capture is read at its
            // own size.
            view = {scaled.data(), w, h, w * 3};
        }
    } catch (...) {
    }

    OcrResult result;
    result.engine = about_;
    const auto lines = run_timed(*backend_, view, result.seconds);

    QStringList kept;
    double sum = 0;
    for (const auto& line : lines) {
        // Lines without a score (NaN) are dropped along with those at 0.25 or below.
        if (std::isnan(line.score) || !(line.score > 0.25)) continue;
        kept << QString::fromStdString(line.text);
        sum += line.score;
    }
    if (kept.isEmpty()) return result;
    result.text = kept.join('\n').trimmed().toStdString();
    // Averages the kept lines only: scores 0.9, 0.2 and 0.7 give 0.8.
    result.confidence = sum / kept.size();
    return result;
}

}  // namespace ocr_ai
