#pragma once
// Window listing and capture for the scan worker, the window picker and the
// phone remote: the platform's windows and pixels as QImage, and the JPEG
// text the remote sends. Nothing here keeps state between calls (except a
// ScreenGrabber, which belongs to one thread) and nothing throws.

#include <QImage>

#include <string>
#include <vector>

#include "json/json.h"
#include "platform.h"

namespace capture {

using platform::WindowId;
using platform::WindowInfo;
using platform::WindowRect;

// Windows of other programs a user may pick, topmost first.
std::vector<WindowInfo> list_windows();

// The record as the phone remote sends it: {id, title, w, h, min}.
Json window_json(const WindowInfo& info);

// Outer rectangle, frame included; all 0 when the window cannot be read.
WindowRect window_rect(WindowId id);

// Windows of this program that a picture must not show (top-level window
// ids); what lies beneath them is shown instead.
using LeaveOut = std::vector<WindowId>;

// 0: the primary screen. Else the window's own content, also when covered;
// the screen where it stands only when that cannot be had and the window is
// really on show there. Null when minimised, gone, on another workspace or
// unreadable.
QImage capture(WindowId target = 0, const LeaveOut& leave_out = {});

// The platform's pixels as an RGB888 image, without copying them.
QImage to_qimage(platform::RgbImage&& image);

// Screen grabs for one worker thread: one connection and buffer for the
// whole run. Create, use and destroy it on that thread.
class ScreenGrabber final {
public:
    explicit ScreenGrabber(bool shared_memory = true) : capture_(shared_memory) {}

    // The rectangle at (left, top) of width x height; null on a failure.
    QImage grab(int left, int top, int width, int height, const LeaveOut& leave_out = {});

private:
    platform::ScreenCapture capture_;
};

// Internal steps, exposed for their tests.
namespace detail {

// The window's own content over its outer rectangle, or null.
QImage capture_window_only(WindowId id);

// The desktop between (left, top) and (right, bottom), right and bottom
// exclusive; null for an empty rectangle or on a failure.
QImage capture_rect(int left, int top, int right, int bottom, const LeaveOut& leave_out = {});

// Base64 of a JPEG at `quality`, first scaled down to `max_w` pixels wide
// (aspect kept, height truncated) when wider; "" on any failure, also when
// that size is empty (a max_w of 0 or less, a height truncated to 0).
std::string jpeg_b64(const QImage& image, int quality = 80, int max_w = 900);
// The same JPEG as bytes.
std::string jpeg(const QImage& image, int quality = 80, int max_w = 900);

}  // namespace detail

}  // namespace capture
