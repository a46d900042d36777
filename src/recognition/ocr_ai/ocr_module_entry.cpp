// The entry point of libsolvara_ocr.so.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr_ai/ocr_module.h"

namespace {

void resize_rgb(const ocr_ai::detail::RgbView& src, int w, int h, std::vector<unsigned char>& out) {
    // Wraps the caller's pixels without copying; the cast only satisfies the constructor, since
    // the resize just reads them.
    const cv::Mat in(src.height, src.width, CV_8UC3, const_cast<unsigned char*>(src.data),
                     static_cast<size_t>(src.stride));
    // Must come before the wrap below, which points into this buffer; with size and type already
    // matching, cv::resize writes there instead of allocating.
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    cv::Mat scaled(h, w, CV_8UC3, out.data());
    cv::resize(in, scaled, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
}

}  // namespace

extern "C" const ocr_ai::detail::OcrModule* solvara_ocr_module() {
    static const ocr_ai::detail::OcrModule module{&ocr_ai::detail::make_ppocr, &ocr_ai::detail::make_tesseract,
                                                  &resize_rgb};
    return &module;
}
