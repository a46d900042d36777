#include "selector/screen_pixels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <cmath>

namespace selector {

namespace {

// Qt hands over native ÷ ratio as a double; multiplied back it may fall a
// hair short of the whole pixel it came from (200 at 1.5 gives 199.99…).
int floor_pixel(double v) { return static_cast<int>(std::floor(v + 1e-6)); }

}  // namespace

QPoint to_device(QPointF logical, qreal ratio, QPoint origin) {
    return {origin.x() + floor_pixel((logical.x() - origin.x()) * ratio),
            origin.y() + floor_pixel((logical.y() - origin.y()) * ratio)};
}

QPointF to_logical(QPoint device, qreal ratio, QPoint origin) {
    return {origin.x() + (device.x() - origin.x()) / ratio, origin.y() + (device.y() - origin.y()) / ratio};
}

namespace {

// [begin, end) of one axis mapped by `scale` around `o`, outwards.
std::pair<int, int> span(int begin, int end, double scale, int o) {
    return {o + static_cast<int>(std::floor((begin - o) * scale)), o + static_cast<int>(std::ceil((end - o) * scale))};
}

QRect map_rect(const QRect& r, double scale, QPoint o) {
    const auto [l, rgt] = span(r.x(), r.x() + r.width(), scale, o.x());
    const auto [t, btm] = span(r.y(), r.y() + r.height(), scale, o.y());
    return {l, t, rgt - l, btm - t};
}

}  // namespace

QRect to_device(const QRect& logical, qreal ratio, QPoint origin) { return map_rect(logical, ratio, origin); }

QRect to_logical(const QRect& device, qreal ratio, QPoint origin) { return map_rect(device, 1.0 / ratio, origin); }

QScreen* screen_of(const QWidget* widget) {
    QScreen* s = widget && widget->windowHandle() ? widget->windowHandle()->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

qreal ratio_of(const QScreen* screen) { return screen ? screen->devicePixelRatio() : 1.0; }

QPoint origin_of(const QScreen* screen) { return screen ? screen->geometry().topLeft() : QPoint(); }

}  // namespace selector
