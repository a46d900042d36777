#pragma once
// Text recognition of a captured question: one block of text, the mean
// confidence of its lines and the time the engine took. Creating an engine
// loads its models (seconds), so each owner makes one and keeps it. One
// thread at a time per engine.

#include <memory>
#include <stdexcept>
#include <string>

class QImage;

namespace ocr_ai {

namespace detail {
class OcrBackend;
}

struct OcrResult {
    std::string text;         // kept lines joined with '\n', trimmed; "" when none
    double confidence = 0.0;  // mean score of the kept lines; 0.0 when none
    double seconds = 0.0;     // wall time of the engine call alone
    std::string engine;       // which engine read it, for the run log ("" when unsaid)
};

// The engine could not be created, or failed on an image.
class OcrError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OcrEngine final {
public:
    // The shipped engine, warmed up. Throws OcrError when none can be made.
    OcrEngine();
    // A given backend, warmed up the same way.
    explicit OcrEngine(std::unique_ptr<detail::OcrBackend> backend);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Any image QImage converts to RGB. Small images are upscaled first.
    OcrResult recognize(const QImage& image);

    // "OCR：" and which engine runs, e.g. the fallback to Tesseract when the
    // PP-OCR models are missing; "" when the backend says nothing.
    const std::string& about() const { return about_; }

private:
    std::unique_ptr<detail::OcrBackend> backend_;
    std::string about_;
};

}  // namespace ocr_ai
