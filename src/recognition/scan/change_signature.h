#pragma once
// The change test of the scan loop: a capture reduced to a 64 x 40 grey
// thumbnail, compared with the capture before it. An unchanged screen then
// costs a capture and a thumbnail, never an OCR run.

#include <array>
#include <cstdint>

class QImage;

namespace scan {

inline constexpr int SIG_WIDTH = 64;
inline constexpr int SIG_HEIGHT = 40;
inline constexpr int SIG_SIZE = SIG_WIDTH * SIG_HEIGHT;  // 2560
// Mean absolute difference below which two captures count as the same picture.
inline constexpr double SAME_PICTURE_LIMIT = 2.2;

// Grey values 0..255, row by row.
using Signature = std::array<std::uint8_t, SIG_SIZE>;

// The image as 8-bit grey (ITU-R 601 weights), resized to 64 x 40 with an
// antialiased bicubic filter (the filter widens with the reduction, so every
// source pixel counts). Throws std::invalid_argument for a null image.
Signature change_signature(const QImage& image);

// Sum of the 2560 absolute differences divided by 2560.
double mean_abs_diff(const Signature& a, const Signature& b);

inline bool same_picture(const Signature& a, const Signature& b) {
    return mean_abs_diff(a, b) < SAME_PICTURE_LIMIT;
}

}  // namespace scan
