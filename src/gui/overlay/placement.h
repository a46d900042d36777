#pragma once
// Where the answer overlay goes so that it is not captured with the question.
// Pure geometry in one coordinate system (the caller converts); screen
// rectangles use Qt's inclusive right and bottom edges.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace overlay {

// Whether an overlay of size `size` at `pos` touches `region`; edges that meet
// count as touching. A region without width or height is never touched here.
bool hits(QPoint pos, QSize size, const QRect& region);

// The overlay's top-left corner: the saved position when it fits on `screen`
// clear of the region; else right of, left of, below or above the region, or
// the screen's top-right corner — the first that keeps 8 px from the screen's
// edges and is clear of the region; else that corner anyway.
QPoint place_avoiding(QSize size, const QRect& screen, const QRect& region, std::optional<QPoint> saved);

// The top-left corner of a window of `size` (its frame included) that keeps
// 8 px from the edges of `screen` and 10 px from every rectangle of `avoid`,
// as near to `near` as that allows (centre to point); nullopt when no such
// place exists. Empty rectangles in `avoid` are ignored.
std::optional<QPoint> place_clear_of(QSize size, const QRect& screen, const std::vector<QRect>& avoid, QPoint near);

// The overlay's own rectangle against a region to be captured; true for a
// missing region or one without width too (callers then hide the overlay
// anyway).
bool overlaps(const QRect& overlay, const std::optional<QRect>& region);

}  // namespace overlay
