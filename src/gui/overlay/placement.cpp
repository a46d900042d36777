/*
 * Chooses window positions by listing candidate spots and testing each against the rectangles to
 * avoid. place_avoiding tries the saved spot and then a fixed order of places, with hits as its
 * touch test, and falls back to a corner, so it gives a position in every case. place_clear_of
 * instead pairs x and y candidates, keeps the nearest clear one and may find none. overlaps is a
 * separate test that treats a region without width the opposite way from hits.
 */
#include "overlay/placement.h"

#include <algorithm>

namespace overlay {

namespace {
constexpr int kMargin = 10;      // gap to the region
constexpr int kEdge = 8;         // distance kept from the screen's edges
constexpr int kCornerRight = 20;
constexpr int kCornerTop = 80;
}  // namespace

bool hits(QPoint pos, QSize size, const QRect& region) {
    const int rx = region.x(), ry = region.y(), rw = region.width(), rh = region.height();
    if (rw == 0 || rh == 0) return false;
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    // x + w is one past the overlay's last pixel. An overlay at x = 0 with width 100 therefore
    // touches a region starting at 100, but not one starting at 101.
    return !(x + w < rx || x > rx + rw || y + h < ry || y > ry + rh);
}

QPoint place_avoiding(QSize size, const QRect& screen, const QRect& region, std::optional<QPoint> saved) {
    const int w = size.width(), h = size.height();
    const int rx = region.x(), ry = region.y(), rw = region.width(), rh = region.height();
    const bool considered = rw != 0 && rh != 0;

    // A saved spot needs no 8 px distance from the screen's edges. One that is partly off this
    // screen or touches the region is passed over, not shifted.
    if (saved) {
        const int x = saved->x(), y = saved->y();
        const bool inside = x >= screen.left() && y >= screen.top() && x + w <= screen.right() &&
                            y + h <= screen.bottom();
        if (inside && !hits(*saved, size, region)) return *saved;
    }

    // On a screen 1920 wide starting at 0, right() is 1919, so an overlay 560 wide gets x = 1339.
    const QPoint corner(screen.right() - w - kCornerRight, screen.top() + kCornerTop);
    QPoint candidates[5];
    int n = 0;
    // Without a real region there is nothing to sit beside, so the corner is the only candidate.
    // The array order is the order of preference, since the first fit wins.
    if (considered) {
        candidates[n++] = {rx + rw + kMargin, ry};
        candidates[n++] = {rx - w - kMargin, ry};
        candidates[n++] = {rx, ry + rh + kMargin};
        candidates[n++] = {rx, ry - h - kMargin};
    }
    candidates[n++] = corner;
    for (int i = 0; i < n; ++i) {
        const int x = candidates[i].x(), y = candidates[i].y();
        const bool clear_of_edges = x >= screen.left() + kEdge && y >= screen.top() + kEdge &&
                                    x + w <= screen.right() - kEdge && y + h <= screen.bottom() - kEdge;
        if (clear_of_edges && !hits(candidates[i], size, region)) return candidates[i];
    }
    // Reached when no candidate passed, so this spot may touch the region or, with a large
    // overlay, leave the screen.
    return corner;
}

std::optional<QPoint> place_clear_of(QSize size, const QRect& screen, const std::vector<QRect>& avoid,
                                     QPoint near) {
    const int w = size.width(), h = size.height();
    // The places worth trying: against a screen edge, beside each rectangle,
    // or centred on `near`; every pairing of them.
    std::vector<int> xs{screen.left() + kEdge, screen.right() + 1 - kEdge - w, near.x() - w / 2};
    std::vector<int> ys{screen.top() + kEdge, screen.bottom() + 1 - kEdge - h, near.y() - h / 2};
    for (const QRect& r : avoid) {
        if (r.isEmpty()) continue;
        // The + 1 steps past Qt's inclusive right edge. The result lies just outside the rectangle
        // widened by kMargin below, so it passes that test with exactly 10 px between them.
        xs.insert(xs.end(), {r.right() + 1 + kMargin, r.left() - kMargin - w});
        ys.insert(ys.end(), {r.bottom() + 1 + kMargin, r.top() - kMargin - h});
    }
    // On a screen 1920 wide, room ends at 1911. A window 400 wide against the right edge starts at
    // 1512 and also ends at 1911, so it just fits.
    const QRect room = screen.adjusted(kEdge, kEdge, -kEdge, -kEdge);
    std::optional<QPoint> best;
    qint64 best_distance = 0;
    for (const int x : xs)
        for (const int y : ys) {
            const QRect place(x, y, w, h);
            if (!room.contains(place)) continue;
            // Each pairing is tested against all rectangles, as a spot beside one may lie on
            // another.
            const bool clear = std::none_of(avoid.begin(), avoid.end(), [&](const QRect& r) {
                return !r.isEmpty() && place.intersects(r.adjusted(-kMargin, -kMargin, kMargin, kMargin));
            });
            if (!clear) continue;
            const qint64 dx = place.center().x() - near.x(), dy = place.center().y() - near.y();
            const qint64 distance = dx * dx + dy * dy;
            // Squared distances order the places just as real ones do. With the strict comparison,
            // a tie keeps the place found first.
            if (!best || distance < best_distance) best = place.topLeft(), best_distance = distance;
        }
    return best;
}

bool overlaps(const QRect& overlay, const std::optional<QRect>& region) {
    // Only a missing region or one without width counts as touching outright;
    // any other one is tested as Qt's rectangle (a flat one crossing the
    // overlay touches it, one elsewhere does not).
    if (!region || region->width() == 0) return true;
    // intersects needs a shared pixel, so unlike in hits, rectangles that merely lie side by side
    // do not count.
    return overlay.intersects(*region);
}

}  // namespace overlay
