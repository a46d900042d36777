#pragma once
// Inside OcrEngine: the engines it can sit on. Nothing outside ocr_ai (and
// its tests and benchmarks) includes this.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ocr_ai::detail {

// height x width x 3 bytes, RGB, rows `stride` bytes apart.
struct RgbView {
    const unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

struct OcrLine {
    Box box;
    std::string text;
    double score = 0.0;  // 0..1; NaN when the engine had none
};

class OcrBackend {
public:
    virtual ~OcrBackend() = default;
    // Text lines top to bottom; empty when nothing was found. Throws
    // OcrError when the engine fails.
    virtual std::vector<OcrLine> run(const RgbView& image) = 0;
    // Which engine this is, for the run log; "" when it has nothing to say.
    virtual std::string about() const { return {}; }
};

// Size the engine sees for a capture of w x h: small captures are enlarged
// so their glyphs reach the size the models read best.
std::pair<int, int> upscaled_size(int w, int h);

// ---- PP-OCR through OpenCV DNN ---------------------------------------------

struct PpOcrFiles {
    std::string det, rec, keys;
    // The converted models shipped beside the program.
    static PpOcrFiles shipped();
    bool present() const;
};

// Where the time of the last run went, for the benchmarks.
struct PpOcrTimings {
    double detect_ms = 0, recognize_ms = 0;
    int boxes = 0, batches = 0, tiles = 0;
    long columns = 0;  // recogniser input columns
};

// Throws OcrError when the models cannot be loaded.
std::unique_ptr<OcrBackend> make_ppocr(const PpOcrFiles& files, int threads);
PpOcrTimings last_timings(const OcrBackend& ppocr);

// ---- Tesseract (chi_sim + eng) ---------------------------------------------

// Throws OcrError when Tesseract or its language data is missing. Its
// OpenMP threads are held to `threads` (left alone, they take three times
// the CPU for the same wall time). `about` names it in the run log.
std::unique_ptr<OcrBackend> make_tesseract(int threads = 1, std::string about = "Tesseract");

// PP-OCR when its model files are there, else Tesseract, which then says
// so in about(). Files that are there but do not load are an error, not a
// reason to fall back. `threads` 0 is the program's own setting.
std::unique_ptr<OcrBackend> make_default(const PpOcrFiles& files = PpOcrFiles::shipped(), int threads = 0);

// What the run log says when the models are missing.
extern const char* const kFallbackNotice;

}  // namespace ocr_ai::detail
