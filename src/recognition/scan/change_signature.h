#pragma once
// The change test of the scan loop: a capture reduced to a 64 x 40 grey
// thumbnail and to the mean grey of its 8 x 8 pixel blocks, compared with
// the capture before it. An unchanged screen then costs a capture and
// these two reductions, never an OCR run.

#include <array>
#include <cstdint>
#include <vector>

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

// The thumbnail averages a new line of small text in a large region away
// (a mean difference well below 1), so captures are also compared block by
// block at the size of a character.
inline constexpr int BLOCK = 8;  // pixels a side
// A block whose mean grey moves by this much has changed: far above what a
// brightness drift the thumbnail lets through (under 2.2) leaves in a block,
// and below what one changed glyph stroke of faint text makes.
inline constexpr int BLOCK_CHANGE = 8;
// Changed blocks in one row of blocks that make a new line of text: 128
// pixels, wider than a whole HH:MM:SS clock up to about 28-pixel digits (a
// seconds tick changes two or three blocks, a text caret one), narrower than
// ten changed 12-pixel characters. A region too narrow for that needs two
// fifths of its width: the line fills most of it.
inline constexpr int LINE_BLOCKS = 16;

// Changed blocks in one row that make a new line in a grid `cols` blocks wide.
inline constexpr int line_blocks(int cols) {
    const int share = cols * 2 / 5;
    return share < 1 ? 1 : share < LINE_BLOCKS ? share : LINE_BLOCKS;
}

// Mean grey (rounded) of each 8 x 8 block, row by row; the last column and
// row of blocks take what is left of the image.
struct BlockGrid {
    int cols = 0, rows = 0;
    std::vector<std::uint8_t> means;
};

// What the change test keeps of a capture.
struct Fingerprint {
    Signature signature;
    BlockGrid blocks;
};

// Both reductions from one grey conversion. Throws std::invalid_argument
// for a null image.
Fingerprint fingerprint(const QImage& image);

// Some row of blocks holds at least line_blocks(cols) blocks changed by
// BLOCK_CHANGE or more: a line of text has changed. Grids of another size
// (a resized window) have changed as well.
bool line_changed(const BlockGrid& before, const BlockGrid& now);

// The capture is the one before it: the thumbnails are the same picture and
// no line of text has changed (a blinking caret, a ticking clock and small
// noise leave it the same).
inline bool same_capture(const Fingerprint& before, const Fingerprint& now) {
    return same_picture(before.signature, now.signature) && !line_changed(before.blocks, now.blocks);
}

}  // namespace scan
