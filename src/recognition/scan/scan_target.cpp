#include "scan/scan_target.h"

namespace scan {

bool window_mode(const Json& cfg) {
    return json::str_of(cfg, "src") == "window" && json::int_of(cfg, "win_hwnd", 0) != 0;
}

Region region_of(const Json& cfg) {
    const Json r = cfg.value("region", Json::object());
    return {static_cast<int>(json::int_of(r, "left")), static_cast<int>(json::int_of(r, "top")),
            static_cast<int>(json::int_of(r, "width")), static_cast<int>(json::int_of(r, "height"))};
}

platform::WindowId window_of(const Json& cfg) {
    return window_mode(cfg) ? static_cast<platform::WindowId>(json::int_of(cfg, "win_hwnd")) : 0;
}

}  // namespace scan
