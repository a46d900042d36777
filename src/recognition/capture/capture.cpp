/*
 * Turns the platform layer's windows and pixels into QImage, and images into JPEG text. Pixel
 * results pass through from() and to_qimage(), which make a missing or malformed picture a null
 * image, so callers test isNull() rather than catch anything. capture() chooses between the
 * screen, a window's own content and the screen area under it. jpeg_b64() wraps jpeg(), where an
 * empty string stands for failure.
 */
#include "capture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <utility>

namespace capture {

namespace {

QImage from(std::optional<platform::RgbImage>&& image) {
    return image ? to_qimage(std::move(*image)) : QImage();
}

void free_pixels(void* info) { delete static_cast<std::vector<unsigned char>*>(info); }

}  // namespace

// Refuses a buffer shorter than width x height x 3, which QImage would read past: 10 x 4 needs 120
// bytes.
QImage to_qimage(platform::RgbImage&& image) {
    const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 3;
    if (image.width <= 0 || image.height <= 0 || image.rgb.size() < bytes) return {};
    // The image owns the moved buffer and frees it with its last copy.
    auto* pixels = new std::vector<unsigned char>(std::move(image.rgb));
    // The row length is given because QImage otherwise expects rows padded to 4 bytes: 5 pixels
    // take 15 bytes here, not 16.
    QImage out(pixels->data(), image.width, image.height, image.width * 3, QImage::Format_RGB888, free_pixels,
               pixels);
    // A null image holds no buffer and will not run its cleanup function, so the pixels are freed
    // here.
    if (out.isNull()) free_pixels(pixels);
    return out;
}

std::vector<WindowInfo> list_windows() { return platform::list_windows(); }

Json window_json(const WindowInfo& info) {
    Json j = Json::object();
    j["id"] = info.id;
    j["title"] = info.title;
    j["w"] = info.w;
    j["h"] = info.h;
    j["min"] = info.min;
    return j;
}

WindowRect window_rect(WindowId id) { return platform::window_rect(id); }

QImage capture(WindowId target, const LeaveOut& leave_out) {
    if (target == 0) {
        const WindowRect s = platform::primary_screen();
        return detail::capture_rect(s.left, s.top, s.left + s.width, s.top + s.height, leave_out);
    }
    if (platform::window_minimised(target)) return {};
    QImage own = detail::capture_window_only(target);
    if (!own.isNull()) return own;
    // The screen at the window's place shows it only while it is on show:
    // on another workspace it would show some other program.
    if (!platform::window_on_screen(target)) return {};
    const WindowRect rc = platform::window_rect(target);
    if (rc.width <= 0 || rc.height <= 0) return {};
    return detail::capture_rect(rc.left, rc.top, rc.left + rc.width, rc.top + rc.height, leave_out);
}

QImage detail::capture_window_only(WindowId id) { return from(platform::capture_window(id)); }

QImage detail::capture_rect(int left, int top, int right, int bottom, const LeaveOut& leave_out) {
    return from(platform::capture_rect(left, top, right, bottom, leave_out));
}

std::string detail::jpeg_b64(const QImage& image, int quality, int max_w) {
    const std::string bytes = jpeg(image, quality, max_w);
    // fromRawData does not copy, so bytes has to live until toBase64 has run.
    return QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())).toBase64().toStdString();
}

std::string detail::jpeg(const QImage& image, int quality, int max_w) {
    if (image.isNull()) return {};
    QImage img = image;
    if (img.width() > max_w) {
        // Multiplied before dividing, in 64 bits, so the height keeps its precision: 1800 x 1000
        // at max_w 900 gives 500, while 5000 x 3 gives 0 and is refused below.
        const long long h = static_cast<long long>(img.height()) * max_w / img.width();
        if (max_w <= 0 || h <= 0) return {};  // no image has that size
        img = img.scaled(max_w, static_cast<int>(h), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (img.isNull()) return {};
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(img) || out.isEmpty()) return {};
    return out.toStdString();
}

QImage ScreenGrabber::grab(int left, int top, int width, int height, const LeaveOut& leave_out) {
    return from(capture_.grab(left, top, width, height, leave_out));
}

}  // namespace capture
