/*
 * Owns a 32-bit GDI bitmap whose pixels are plain memory, and copies parts of it into packed RGB
 * images of three bytes a pixel. The constructor sets bits_ last, so a failure at any step leaves
 * it null and ok() false. GDI may hold drawing calls back in a batch, so the code that reads
 * pixels flushes first.
 */
#include "win32/pixels.h"

#include <algorithm>

namespace platform::win32 {

Dib::Dib(int width, int height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    if (!dc_) return;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_ || !bits) return;
    old_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<std::uint32_t*>(bits);
}

Dib::~Dib() {
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    if (dc_ && old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
}

void Dib::fill(std::uint32_t bgrx) {
    if (bits_) std::fill(bits_, bits_ + static_cast<std::size_t>(width_) * height_, bgrx);
}

bool Dib::all(std::uint32_t bgrx) const {
    GdiFlush();
    // The top byte carries no colour and GDI may change it, so 0xff102030 and 0x00102030 count as
    // equal.
    const std::uint32_t want = bgrx & 0xffffffu;
    const std::uint32_t* begin = bits_;
    const std::uint32_t* end = bits_ + static_cast<std::size_t>(width_) * height_;
    return std::all_of(begin, end, [want](std::uint32_t p) { return (p & 0xffffffu) == want; });
}

RgbImage black_image(int width, int height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    return out;
}

void copy_pixels(const Dib& from, int sx, int sy, int w, int h, RgbImage& to, int dx, int dy) {
    if (!from.ok()) return;
    GdiFlush();
    // Clip against the source, then the target.
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    if (dx < 0) w += dx, sx -= dx, dx = 0;
    if (dy < 0) h += dy, sy -= dy, dy = 0;
    // With sx = -3, dx = 0 and w = 10, the steps above give sx = 0, dx = 3, w = 7; a target 8 wide
    // then cuts w to 5. A width or height of zero or less copies nothing.
    w = std::min({w, from.width() - sx, to.width - dx});
    h = std::min({h, from.height() - sy, to.height - dy});
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* src = from.bits() + static_cast<std::size_t>(sy + y) * from.width() + sx;
        unsigned char* dst = to.rgb.data() + (static_cast<std::size_t>(dy + y) * to.width + dx) * 3;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = src[x];
            // A pixel 0x00112233 is stored as the bytes 0x11, 0x22, 0x33.
            dst[3 * x] = static_cast<unsigned char>(p >> 16);
            dst[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            dst[3 * x + 2] = static_cast<unsigned char>(p);
        }
    }
}

}  // namespace platform::win32
