#include "pixels.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace x11 {

namespace {

// Bytes b0 b1 b2 b3 of a little-endian value, whatever the host.
std::uint32_t le32(std::uint32_t v) {
    const auto* b = reinterpret_cast<const unsigned char*>(&v);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

struct Channel {
    int shift = 0, bits = 0;
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!(mask & 1UL)) mask >>= 1, ++shift;
        while (mask & 1UL) mask >>= 1, ++bits;
    }
    unsigned char of(unsigned long pixel) const {
        if (!bits) return 0;
        const unsigned long v = (pixel >> shift) & ((1UL << bits) - 1);
        if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
        return static_cast<unsigned char>(v * 255 / ((1UL << bits) - 1));
    }
};

}  // namespace

ChannelMasks masks_of(const Visual* visual) {
    if (!visual) return {0xFF0000, 0x00FF00, 0x0000FF};
    return {visual->red_mask, visual->green_mask, visual->blue_mask};
}

platform::RgbImage black_image(int width, int height) {
    platform::RgbImage img;
    img.width = std::max(0, width);
    img.height = std::max(0, height);
    img.rgb.assign(static_cast<std::size_t>(img.width) * img.height * 3, 0);
    return img;
}

void copy_pixels(const XImage& image, const ChannelMasks& masks, platform::RgbImage& out, int x, int y) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(out.width, x + image.width), y1 = std::min(out.height, y + image.height);
    if (x0 >= x1 || y0 >= y1) return;

    // The usual 24-bit colour in 32-bit pixels: read the bytes directly.
    const bool standard = image.bits_per_pixel == 32 && masks.red == 0xFF0000 && masks.green == 0x00FF00 &&
                          masks.blue == 0x0000FF;
    if (standard) {
        // Whole pixels as 32-bit values in the image's byte order.
        const bool lsb = image.byte_order == LSBFirst;
        for (int row = y0; row < y1; ++row) {
            const auto* src = reinterpret_cast<const unsigned char*>(image.data) +
                              static_cast<std::size_t>(row - y) * image.bytes_per_line +
                              static_cast<std::size_t>(x0 - x) * 4;
            unsigned char* dst = out.rgb.data() + (static_cast<std::size_t>(row) * out.width + x0) * 3;
            const int n = x1 - x0;
            if (lsb) {
                for (int i = 0; i < n; ++i) {
                    std::uint32_t p;
                    std::memcpy(&p, src + 4 * i, 4);
                    p = le32(p);
                    dst[3 * i] = static_cast<unsigned char>(p >> 16);
                    dst[3 * i + 1] = static_cast<unsigned char>(p >> 8);
                    dst[3 * i + 2] = static_cast<unsigned char>(p);
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    dst[3 * i] = src[4 * i + 1];
                    dst[3 * i + 1] = src[4 * i + 2];
                    dst[3 * i + 2] = src[4 * i + 3];
                }
            }
        }
        return;
    }

    // Any other depth or layout, one pixel at a time.
    const Channel red(masks.red), green(masks.green), blue(masks.blue);
    auto* im = const_cast<XImage*>(&image);
    for (int row = y0; row < y1; ++row) {
        unsigned char* dst = out.rgb.data() + (static_cast<std::size_t>(row) * out.width + x0) * 3;
        for (int col = x0; col < x1; ++col, dst += 3) {
            const unsigned long pixel = XGetPixel(im, col - x, row - y);
            dst[0] = red.of(pixel);
            dst[1] = green.of(pixel);
            dst[2] = blue.of(pixel);
        }
    }
}

}  // namespace x11
