// Choice of the engine, and where its files live.

#include "app/resource_path.h"
#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_ai/ocr_module.h"

#include <filesystem>

namespace ocr_ai::detail {

namespace {
// PP-OCR per question on two threads against one (bench/recognition):
// 20-30% less time on a quiet machine, the same with the second core busy,
// about 10% more when the whole machine was loaded. The desktop showing an
// exam is mostly quiet.
constexpr int kThreads = 2;
}  // namespace

PpOcrFiles PpOcrFiles::shipped() {
    return {app::resource_path("ocr/ocr_det.onnx"), app::resource_path("ocr/ocr_rec.onnx"),
            app::resource_path("ocr/ocr_keys.txt")};
}

bool PpOcrFiles::present() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(det, ec) && std::filesystem::is_regular_file(rec, ec) &&
           std::filesystem::is_regular_file(keys, ec);
}

const char* const kFallbackNotice = "未找到 PP-OCR 模型，改用 Tesseract（识别率较低）";

std::unique_ptr<OcrBackend> make_default(const PpOcrFiles& files, int threads) {
    if (threads <= 0) threads = kThreads;
    const OcrModule& engines = ocr_module();
    if (files.present()) return engines.make_ppocr(files, threads);
    return engines.make_tesseract(threads, kFallbackNotice);
}

}  // namespace ocr_ai::detail
