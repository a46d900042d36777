#include "scan/scan_target.h"

#include "config_store/settings.h"

namespace scan {

namespace key = config_store::key;

bool window_mode(const Json& cfg) { return key::src(cfg) == "window" && key::win_hwnd(cfg) != key::kNoWindow; }

Region region_of(const Json& cfg) {
    const Json r = key::region(cfg);
    return {static_cast<int>(json::int_of(r, "left")), static_cast<int>(json::int_of(r, "top")),
            static_cast<int>(json::int_of(r, "width")), static_cast<int>(json::int_of(r, "height"))};
}

platform::WindowId window_of(const Json& cfg) {
    return window_mode(cfg) ? static_cast<platform::WindowId>(key::win_hwnd(cfg)) : 0;
}

}  // namespace scan
