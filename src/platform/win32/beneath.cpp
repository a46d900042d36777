/*
 * Blacks out the rectangles that the left-out windows cover in a picture, then rebuilds each one
 * from the remaining windows. paint_without first gathers those rectangles, clipped to the
 * picture, then asks print_window for every remaining shown window that overlaps one. Boxes stay
 * in screen coordinates and turn into picture offsets only where pixels are indexed, at three
 * bytes each.
 */
#include "win32/beneath.h"

#include <algorithm>

#include "win32/pixels.h"
#include "win32/window_facts.h"

namespace platform::win32 {

namespace {

// PW_RENDERFULLCONTENT: DirectComposition content too (browsers, UWP).
constexpr UINT kRenderFullContent = 2;
// A colour no window paints over its whole rectangle: what still holds it
// after PrintWindow was never drawn.
constexpr std::uint32_t kUnpainted = 0x00010203;

// Right and bottom are exclusive, so boxes spanning 0 to 10 and 10 to 20 only touch and their
// intersection is empty.
struct Box {
    int left, top, right, bottom;
    bool empty() const { return right <= left || bottom <= top; }
};

// Boxes that lie apart give right < left or bottom < top, so check empty() before using the
// widths.
Box intersect(const Box& a, const Box& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Box box_of(const WindowRect& r) { return {r.left, r.top, r.left + r.width, r.top + r.height}; }

}  // namespace

std::optional<RgbImage> print_window(HWND h) {
    RECT whole{};
    const auto outer = outer_rect(h);
    if (!GetWindowRect(h, &whole) || !outer || outer->width <= 0 || outer->height <= 0) return std::nullopt;
    Dib dib(whole.right - whole.left, whole.bottom - whole.top);
    if (!dib.ok()) return std::nullopt;
    dib.fill(kUnpainted);
    if (!PrintWindow(h, dib.dc(), kRenderFullContent) || dib.all(kUnpainted)) return std::nullopt;
    // PrintWindow draws the whole window rectangle; the picture is the outer one.
    RgbImage out = black_image(outer->width, outer->height);
    // With whole.left 93 and outer->left 100, copying starts at column 7 of the dib.
    copy_pixels(dib, outer->left - whole.left, outer->top - whole.top, outer->width, outer->height, out, 0, 0);
    return out;
}

void paint_without(RgbImage& out, int left, int top, const std::vector<WindowId>& leave_out) {
    const Box picture{left, top, left + out.width, top + out.height};
    std::vector<Box> holes;
    std::vector<HWND> skipped;
    for (WindowId id : leave_out) {
        const HWND h = to_hwnd(id);
        if (!IsWindow(h) || GetAncestor(h, GA_ROOT) != h) continue;
        // Noted before the shown() test, so a window that appears during the repaint is still left
        // out.
        skipped.push_back(h);
        RECT rc{};
        if (!shown(h) || !GetWindowRect(h, &rc)) continue;
        const Box hole = intersect(picture, {rc.left, rc.top, rc.right, rc.bottom});
        if (!hole.empty()) holes.push_back(hole);
    }
    if (holes.empty()) return;

    std::vector<HWND> windows = top_level_windows();
    std::reverse(windows.begin(), windows.end());  // bottom first
    for (const Box& hole : holes) {
        for (int y = hole.top; y < hole.bottom; ++y) {
            // For a picture 100 wide at (50, 20), screen point (60, 22) is byte (2 * 100 + 10) * 3
            // = 630.
            auto row = out.rgb.begin() + (static_cast<std::ptrdiff_t>(y - top) * out.width + (hole.left - left)) * 3;
            std::fill(row, row + (hole.right - hole.left) * 3, 0);
        }
        for (HWND h : windows) {
            if (std::find(skipped.begin(), skipped.end(), h) != skipped.end() || !shown(h)) continue;
            const auto rc = outer_rect(h);
            if (!rc) continue;
            const Box part = intersect(hole, box_of(*rc));
            if (part.empty()) continue;
            const auto own = print_window(h);
            // A window that cannot be printed leaves what was painted beneath it, or black.
            if (!own) continue;
            for (int y = part.top; y < part.bottom; ++y) {
                const auto src = own->rgb.begin() +
                                 (static_cast<std::ptrdiff_t>(y - rc->top) * own->width + (part.left - rc->left)) * 3;
                const auto dst =
                    out.rgb.begin() + (static_cast<std::ptrdiff_t>(y - top) * out.width + (part.left - left)) * 3;
                std::copy(src, src + (part.right - part.left) * 3, dst);
            }
        }
    }
}

}  // namespace platform::win32
