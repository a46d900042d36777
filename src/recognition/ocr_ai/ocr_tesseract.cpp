// Tesseract 5 with Debian's chi_sim + eng data: the fallback when the
// PP-OCR models are not shipped. Less accurate on short option words.

#include <QChar>
#include <QString>

#include <tesseract/baseapi.h>
#include <omp.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"

namespace ocr_ai::detail {

namespace {

bool cjk(char32_t c) {
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// chi_sim puts a blank between every two Chinese characters; keep blanks
// only where a Latin word or number meets something.
std::string drop_cjk_blanks(const std::string& utf8) {
    const std::u32string s = QString::fromStdString(utf8).trimmed().toStdU32String();
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != U' ') {
            out += s[i++];
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == U' ') ++j;
        const bool between_cjk = !out.empty() && j < s.size() && cjk(out.back()) && cjk(s[j]);
        if (!between_cjk) out += U' ';
        i = j;
    }
    return QString::fromStdU32String(out).toStdString();
}

class Tesseract : public OcrBackend {
public:
    Tesseract(int threads, std::string about)
        : api_(std::make_unique<tesseract::TessBaseAPI>()), threads_(std::max(1, threads)), about_(std::move(about)) {
        // Its warnings ("Invalid resolution", "Empty page") would otherwise
        // go to stderr, which is the crash log, once per scan.
        api_->SetVariable("debug_file", "/dev/null");
        if (api_->Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw OcrError("Tesseract cannot load chi_sim+eng");
        api_->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    }

    ~Tesseract() override { api_->End(); }

    std::vector<OcrLine> run(const RgbView& view) override {
        if (!view.data || view.width <= 0 || view.height <= 0) return {};
        // Per calling thread: the parallel regions Tesseract opens from here.
        omp_set_num_threads(threads_);
        api_->SetImage(view.data, view.width, view.height, 3, view.stride);
        // Upscaled screen text is about the size of 10 pt print at 300 dpi.
        api_->SetSourceResolution(300);
        if (api_->Recognize(nullptr) != 0) {
            api_->Clear();
            throw OcrError("Tesseract failed");
        }
        std::vector<OcrLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text) continue;
                OcrLine line;
                line.text = drop_cjk_blanks(text.get());
                if (line.text.empty()) continue;
                line.score = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
                int x0, y0, x1, y1;
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &x0, &y0, &x1, &y1))
                    line.box = {x0, y0, x1 - x0, y1 - y0};
                lines.push_back(std::move(line));
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        api_->Clear();
        return lines;
    }

    std::string about() const override { return about_; }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    int threads_;
    std::string about_;
};

}  // namespace

std::unique_ptr<OcrBackend> make_tesseract(int threads, std::string about) {
    return std::make_unique<Tesseract>(threads, std::move(about));
}

}  // namespace ocr_ai::detail
