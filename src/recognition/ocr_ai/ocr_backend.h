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
    int boxes = 0, batches = 0;
};

// Throws OcrError when the models cannot be loaded.
std::unique_ptr<OcrBackend> make_ppocr(const PpOcrFiles& files, int threads);
PpOcrTimings last_timings(const OcrBackend& ppocr);

// ---- Tesseract (chi_sim + eng) ---------------------------------------------

// Throws OcrError when Tesseract or its language data is missing. It runs
// on one thread whatever OpenMP allows (its CPU time equals its wall time).
std::unique_ptr<OcrBackend> make_tesseract();

// PP-OCR when its model files are there, else Tesseract. Files that are
// there but do not load are an error, not a reason to fall back.
std::unique_ptr<OcrBackend> make_default(const PpOcrFiles& files = PpOcrFiles::shipped());

// ---- PP-OCR pieces, exposed for tests ---------------------------------------

// CTC greedy decoding of one line: `probs` is steps x classes, row-major.
// Class 0 is the blank, class i is keys[i-1], the class after the last key
// is a space. The score is the mean top probability of the kept characters.
struct Decoded {
    std::vector<std::string> chars;  // UTF-8, one per kept character
    std::vector<int> steps;          // the output step each was read at
    double score = 0.0;
    std::string text() const;
};
Decoded ctc_decode(const float* probs, int steps, int classes, const std::vector<std::string>& keys);

// The text of a row read as one crop, with a blank wherever one of `gaps`
// (positions between the row's boxes, in output steps) falls between two
// characters: the recogniser often drops the blank between options.
std::string join_at_gaps(const Decoded& d, const std::vector<double>& gaps);

// Runs of two or more '_' and '-' that start with '_' (how the recogniser
// reads the underline of a fill-in blank) become "____".
std::string tidy_blanks(const std::string& text);

// Groups detected boxes into text rows, top to bottom; each row lists its
// boxes left to right (a row split at wide gaps comes back as one).
std::vector<std::vector<Box>> group_rows(std::vector<Box> boxes);

}  // namespace ocr_ai::detail
