#pragma once
// The engines live in a module of their own (libsolvara_ocr.so) with
// OpenCV DNN and Tesseract behind it, loaded on first use: a program that
// has not read a picture yet starts without their hundred libraries.
// Inside ocr_ai only.

#include <memory>
#include <string>
#include <vector>

#include "ocr_ai/ocr_backend.h"

namespace ocr_ai::detail {

// What the module offers, by address.
struct OcrModule {
    std::unique_ptr<OcrBackend> (*make_ppocr)(const PpOcrFiles& files, int threads);
    std::unique_ptr<OcrBackend> (*make_tesseract)(int threads, std::string about);
    // src scaled to w x h (bicubic) into out, rows of w * 3 bytes.
    void (*resize)(const RgbView& src, int w, int h, std::vector<unsigned char>& out);
};

// The module, loaded once per process. Throws OcrError when it is missing
// or cannot be loaded.
const OcrModule& ocr_module();

// The module's file name, as the build places it beside the program.
inline constexpr const char* kOcrModuleFile = "libsolvara_ocr.so";

}  // namespace ocr_ai::detail

// The module's one entry point.
extern "C" const ocr_ai::detail::OcrModule* solvara_ocr_module();
