/*
 * Lets the user drag a rectangle over a full-screen window and reports it in screen pixels. Mouse
 * positions are turned into device pixels at once and kept that way; painting converts them back
 * to widget coordinates. A press sets both corners, moves shift the second one, and the release,
 * Esc or a close from outside ends the selection. These endings share done_, which keeps the
 * outcome to a single signal.
 */
#include "selector/region_selector.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "app/app_constants.h"
#include "selector/screen_pixels.h"

namespace selector {

QRect span(QPoint a, QPoint b) { return QRect(a, b).normalized(); }

// At ratio 1.5 the limits are 45 and 30 device pixels, so 46 × 31 is the smallest rectangle
// accepted.
bool accepted(const QRect& device_rect, qreal ratio) {
    return device_rect.width() > 30 * ratio && device_rect.height() > 20 * ratio;
}

// A top of 100 puts the baseline at 92; a top of 10 would give 2, so it is held at 20, below the
// rectangle's upper edge.
QPointF label_baseline(const QRectF& r) { return {r.left() + 8, std::max(20.0, r.top() - 8)}; }

QVariantMap to_map(const QRect& r) {
    return {{"left", r.left()}, {"top", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

}  // namespace selector

namespace {

QScreen* or_primary(QScreen* s) { return s ? s : QGuiApplication::primaryScreen(); }

QPixmap grab_screen(QScreen* screen) {
    // The root window's pixels: device pixels whatever Qt's scale factor.
    return screen ? screen->grabWindow(0) : QPixmap();
}

}  // namespace

// The grab runs before the widget is constructed, so the selector cannot appear in its own
// picture.
RegionSelector::RegionSelector(QScreen* screen) : RegionSelector(screen, grab_screen(or_primary(screen))) {}

RegionSelector::RegionSelector(QScreen* screen, const QPixmap& frozen)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      screen_(or_primary(screen)),
      frozen_(frozen) {
    ratio_ = selector::ratio_of(screen_);
    origin_screen_ = selector::origin_of(screen_);
    // An opaque picture needs no alpha channel; only the fallback cuts a real hole.
    if (frozen_.isNull()) setAttribute(Qt::WA_TranslucentBackground);
    // Qt then skips clearing the background, which works because the frozen picture covers the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent, !frozen_.isNull());
    setCursor(Qt::CrossCursor);
    setWindowState(Qt::WindowFullScreen);
    if (screen_) setGeometry(screen_->geometry());
}

QPoint RegionSelector::device_pos(const QMouseEvent* event) const {
    return selector::to_device(event->screenPos(), ratio_, origin_screen_);
}

QRectF RegionSelector::to_widget(const QRect& device_rect) const {
    const QPointF top_left = selector::to_logical(device_rect.topLeft(), ratio_, origin_screen_);
    return {top_left - QPointF(geometry().topLeft()), QSizeF(device_rect.size()) / ratio_};
}

void RegionSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!frozen_.isNull()) {
        p.drawPixmap(QRectF(rect()), frozen_, QRectF(frozen_.rect()));
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode overwrites what is there; blending a transparent colour over it would change
        // nothing.
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.fillRect(rect(), QColor(0, 0, 0, 110));

    if (origin_ && current_) {
        const QRect device = selector::span(*origin_, *current_);
        const QRectF r = to_widget(device);
        if (!frozen_.isNull()) {
            // The picture's pixel (0, 0) is the screen's top-left corner, so the screen origin is
            // subtracted. Drawn after the dimming, this part shows at full brightness.
            p.drawPixmap(r, frozen_, QRectF(device.translated(-origin_screen_)));
        } else {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        QPen pen{QColor(app::COLOR_ACCENT)};
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setFont(QFont(QStringLiteral("Microsoft YaHei"), 11));
        // The size that will be stored, in screen pixels.
        const QString size = QStringLiteral("%1 × %2").arg(device.width()).arg(device.height());
        const QPointF baseline = selector::label_baseline(r);
        const QFontMetricsF fm(p.font());
        // drawText takes a baseline, so the box starts one ascent higher.
        draw_backing(p, QRectF(baseline.x(), baseline.y() - fm.ascent(), fm.horizontalAdvance(size), fm.height()));
        p.setPen(Qt::white);
        p.drawText(baseline, size);
    }

    p.setFont(QFont(QStringLiteral("Microsoft YaHei"), 14));
    const QString hint = QString::fromUtf8(HINT);
    const QRectF hint_box = QFontMetricsF(p.font()).boundingRect(QRectF(rect().adjusted(0, 40, 0, 0)),
                                                                 Qt::AlignHCenter | Qt::AlignTop, hint);
    draw_backing(p, hint_box);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(hint_box, Qt::AlignHCenter | Qt::AlignTop, hint);
}

void RegionSelector::draw_backing(QPainter& p, const QRectF& text_box) {
    // White text over a light window stays readable on a dark pill.
    p.save();
    // The save and restore around these settings leave the caller's pen, brush and hints as they
    // were.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(text_box.adjusted(-8, -3, 8, 3), 6, 6);
    p.restore();
}

void RegionSelector::mousePressEvent(QMouseEvent* event) {
    origin_ = current_ = device_pos(event);
    update();
}

void RegionSelector::mouseMoveEvent(QMouseEvent* event) {
    if (!origin_) return;
    current_ = device_pos(event);
    update();
}

void RegionSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (!origin_) return;
    // The release position counts here, not current_, which holds the last move.
    const QRect r = selector::span(*origin_, device_pos(event));
    finish(selector::accepted(r, ratio_) ? std::optional<QRect>(r) : std::nullopt);
}

void RegionSelector::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) finish(std::nullopt);
    else QWidget::keyPressEvent(event);
}

void RegionSelector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    activateWindow();
    // Esc must reach the selector even where the window manager does not
    // focus tool windows, or where there is no window manager at all.
    grabKeyboard();
}

void RegionSelector::closeEvent(QCloseEvent* event) {
    // Ends the grab taken in showEvent, whichever way the selector is closed.
    releaseKeyboard();
    QWidget::closeEvent(event);
    if (!done_) {  // closed from outside
        done_ = true;
        emit cancelled();
    }
}

void RegionSelector::finish(std::optional<QRect> result) {
    if (done_) return;
    // Set before close(), which runs closeEvent before it returns; with done_ still false that
    // would emit cancelled() ahead of the result.
    done_ = true;
    close();
    if (result) emit selected(selector::to_map(*result));
    else emit cancelled();
}
