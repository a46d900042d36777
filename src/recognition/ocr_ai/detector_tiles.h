#pragma once
// Pieces of a large capture for the text detector. OpenCV 4.6's DNN dies
// (SIGSEGV in the last transposed convolution) on detector inputs of about
// 3.6 million pixels and more, depending on the shape; 2016x2016 runs,
// 1504x2400 does not. So the detector never sees more than a bounded area:
// a larger picture is read in overlapping tiles whose probability maps are
// put together before boxes are taken from them.

#include <vector>

#include "ocr_ai/ocr_backend.h"

namespace ocr_ai::detail {

// The largest detector input in one piece, and its longest side. Tiles
// stay well inside what was measured to run.
constexpr int kDetMaxArea = 2400 * 1000;
constexpr int kDetMaxSide = 2048;
// Context each tile reads beyond the part it contributes: more than a line
// of text at detector scale, so a line across a seam looks the same to the
// tiles on both sides.
constexpr int kDetTileMargin = 64;
constexpr int kDetTileCore = 1280;

struct DetectorTile {
    Box read;  // what the detector runs on; sides multiples of 32
    Box keep;  // the part of its map that is used; the keeps tile the picture
};

// Tiles of a w x h detector input (both multiples of 32): one tile of the
// whole when it fits, else a grid.
std::vector<DetectorTile> detector_tiles(int w, int h);

}  // namespace ocr_ai::detail
