/*
 * Cuts a detector input too large for one run into a grid of tiles, each with a part to keep and a
 * wider part to read; the keeps meet without gap or overlap, while the reads overlap.
 */
#include "ocr_ai/detector_tiles.h"

#include <algorithm>

namespace ocr_ai::detail {

namespace {

// Splits 0..length (a multiple of 32) into `n` keeps of multiples of 32 and
// grows each by the margin, within 0..length.
std::vector<std::pair<int, int>> spans(int length, int n) {
    // Only the keeps are made here; detector_tiles adds the margin. For length 2400 and n = 2, 75
    // units split at 37, giving 0..1184 and 1184..2400.
    const int units = length / 32;
    std::vector<std::pair<int, int>> out;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        const int end = (units * (i + 1) / n) * 32;
        out.push_back({at, end});
        at = end;
    }
    return out;
}

}  // namespace

std::vector<DetectorTile> detector_tiles(int w, int h) {
    if (w <= 0 || h <= 0) return {};
    if (static_cast<long long>(w) * h <= kDetMaxArea && std::max(w, h) <= kDetMaxSide)
        return {{{0, 0, w, h}, {0, 0, w, h}}};
    // Rounding up holds a keep to 1280 a side, so with a margin on both sides a read is at most
    // 1408 x 1408, under kDetMaxArea.
    const int nx = std::max(1, (w + kDetTileCore - 1) / kDetTileCore);
    const int ny = std::max(1, (h + kDetTileCore - 1) / kDetTileCore);
    std::vector<DetectorTile> tiles;
    for (const auto& [y0, y1] : spans(h, ny)) {
        for (const auto& [x0, x1] : spans(w, nx)) {
            const int rx0 = std::max(0, x0 - kDetTileMargin), ry0 = std::max(0, y0 - kDetTileMargin);
            const int rx1 = std::min(w, x1 + kDetTileMargin), ry1 = std::min(h, y1 + kDetTileMargin);
            tiles.push_back({{rx0, ry0, rx1 - rx0, ry1 - ry0}, {x0, y0, x1 - x0, y1 - y0}});
        }
    }
    return tiles;
}

}  // namespace ocr_ai::detail
