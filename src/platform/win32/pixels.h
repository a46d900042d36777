#pragma once
// A 32-bit top-down DIB section selected into a memory DC: GDI draws into
// it and its pixels are read in place (blue, green, red, unused).

#include <windows.h>

#include <cstdint>

#include "platform.h"

namespace platform::win32 {

class Dib final {
public:
    Dib(int width, int height);
    ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    bool ok() const { return bits_ != nullptr; }
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* bits() const { return bits_; }

    void fill(std::uint32_t bgrx);
    // True when every pixel still holds `bgrx` (its low 24 bits).
    bool all(std::uint32_t bgrx) const;

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

RgbImage black_image(int width, int height);

// Copies the w x h pixels at (sx, sy) of `from` to (dx, dy) of `to`, clipped
// to both.
void copy_pixels(const Dib& from, int sx, int sy, int w, int h, RgbImage& to, int dx, int dy);

}  // namespace platform::win32
