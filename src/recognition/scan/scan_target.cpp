/*
 * Reads the capture target out of the configuration record, as a window id or a screen rectangle,
 * and tests whether a rectangle fits the desktop. Nothing is kept between calls; window_of asks
 * window_mode first, so a window id left in the record counts for nothing unless src is "window".
 */
#include "scan/scan_target.h"

#include <algorithm>
#include <limits>

#include "config_store/settings.h"

namespace scan {

namespace key = config_store::key;

bool window_mode(const Json& cfg) { return key::src(cfg) == "window" && key::win_hwnd(cfg) != key::kNoWindow; }

Region region_of(const Json& cfg) {
    const Json r = key::region(cfg);
    // Clamped rather than cut to int, so a huge value stays huge.
    auto coordinate = [&r](const char* name) {
        return static_cast<int>(std::clamp<long long>(json::int_of(r, name), std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
    };
    return {coordinate("left"), coordinate("top"), coordinate("width"), coordinate("height")};
}

platform::WindowId window_of(const Json& cfg) {
    return window_mode(cfg) ? static_cast<platform::WindowId>(key::win_hwnd(cfg)) : 0;
}

bool on_desktop(const Region& r, const Region& desktop) {
    if (desktop.width <= 0 || desktop.height <= 0) return true;
    using Wide = long long;  // the sums may not fit an int
    // Edges may touch: with a desktop 1920 wide at 0, left 100 and width 1820 fit, left 101 does
    // not.
    return r.left >= desktop.left && r.top >= desktop.top &&
           Wide{r.left} + r.width <= Wide{desktop.left} + desktop.width &&
           Wide{r.top} + r.height <= Wide{desktop.top} + desktop.height;
}

}  // namespace scan
