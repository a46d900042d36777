// Pictures of windows (PrintWindow, also where others cover them) and of the
// screen (BitBlt from the screen DC) on Windows.

#include <windows.h>

#include <algorithm>

#include "platform.h"
#include "win32/beneath.h"
#include "win32/pixels.h"
#include "win32/window_facts.h"

namespace platform {

namespace {

// The w x h rectangle at (left, top) of the virtual desktop through `dib`
// (at least that big); parts beyond the desktop black.
std::optional<RgbImage> grab_screen(win32::Dib& dib, int left, int top, int width, int height) {
    HDC screen = GetDC(nullptr);
    if (!screen) return std::nullopt;
    const WindowRect desk = desktop_rect();
    const int x0 = std::max(left, desk.left), y0 = std::max(top, desk.top);
    const int x1 = std::min(left + width, desk.left + desk.width), y1 = std::min(top + height, desk.top + desk.height);
    bool ok = true;
    RgbImage out = win32::black_image(width, height);
    if (x0 < x1 && y0 < y1) {
        // CAPTUREBLT: layered (translucent) windows are in the picture as shown.
        ok = BitBlt(dib.dc(), 0, 0, x1 - x0, y1 - y0, screen, x0, y0, SRCCOPY | CAPTUREBLT) != FALSE;
        if (ok) win32::copy_pixels(dib, 0, 0, x1 - x0, y1 - y0, out, x0 - left, y0 - top);
    }
    ReleaseDC(nullptr, screen);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::optional<RgbImage> capture_window(WindowId id) {
    const HWND h = win32::to_hwnd(id);
    if (id == 0 || !win32::shown(h)) return std::nullopt;
    return win32::print_window(h);
}

std::optional<RgbImage> capture_rect(int left, int top, int right, int bottom,
                                     const std::vector<WindowId>& leave_out) {
    if (right <= left || bottom <= top) return std::nullopt;
    win32::Dib dib(right - left, bottom - top);
    if (!dib.ok()) return std::nullopt;
    auto out = grab_screen(dib, left, top, right - left, bottom - top);
    if (out) win32::paint_without(*out, left, top, leave_out);
    return out;
}

// One DIB section kept from grab to grab, grown when a grab needs more.
struct ScreenCapture::State {
    bool keep;
    std::unique_ptr<win32::Dib> dib;
};

ScreenCapture::ScreenCapture(bool shared_memory) : state_(std::make_unique<State>()) {
    state_->keep = shared_memory;
}

ScreenCapture::~ScreenCapture() = default;

std::optional<RgbImage> ScreenCapture::grab(int left, int top, int width, int height,
                                            const std::vector<WindowId>& leave_out) {
    if (width <= 0 || height <= 0) return std::nullopt;
    auto& dib = state_->dib;
    if (!state_->keep || !dib || dib->width() < width || dib->height() < height) {
        const int w = dib ? std::max(width, dib->width()) : width;
        const int h = dib ? std::max(height, dib->height()) : height;
        dib.reset();
        dib = std::make_unique<win32::Dib>(w, h);
        if (!dib->ok()) {
            dib.reset();
            return std::nullopt;
        }
    }
    auto out = grab_screen(*dib, left, top, width, height);
    if (out) win32::paint_without(*out, left, top, leave_out);
    return out;
}

}  // namespace platform
