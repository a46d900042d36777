#pragma once
// Full-screen rectangle picker: the screen is dimmed, the dragged rectangle
// shows clear with its size, and the finished rectangle is reported in
// screen pixels ({left, top, width, height}, as the configuration stores a
// region). Used once: each selection creates a new selector.
//
// The screen is grabbed when the selector is made and painted frozen behind
// the dimming, so it looks the same with and without a compositing manager
// (translucent windows show black without one). Only when that grab fails
// does it fall back to a translucent window.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QPainter;
class QScreen;

namespace selector {

// The rectangle spanned by two corner pixels, both included, whichever way
// the drag went.
QRect span(QPoint a, QPoint b);

// Large enough to be a selection: more than 30 × 20 of the widget's own
// (logical) pixels.
bool accepted(const QRect& device_rect, qreal ratio);

// Baseline of the size label for a rectangle in widget coordinates: just
// above it, or inside it near the top of the screen.
QPointF label_baseline(const QRectF& r);

QVariantMap to_map(const QRect& r);

}  // namespace selector

class RegionSelector final : public QWidget {
    Q_OBJECT
public:
    // Grabs `screen` (the primary one by default) and covers it. Show it with
    // showFullScreen(); the geometry is already set for desktops without a
    // window manager, where full-screen requests go unanswered.
    explicit RegionSelector(QScreen* screen = nullptr);
    // With a given frozen picture (device pixels of `screen`); a null one
    // means the translucent fallback.
    RegionSelector(QScreen* screen, const QPixmap& frozen);

    static constexpr const char* HINT = "拖拽框选题目区域 · Esc 取消";

    bool frozen() const { return !frozen_.isNull(); }

signals:
    // At most once, after the selector has closed: left, top, width, height
    // in screen pixels.
    void selected(const QVariantMap& rect);
    // The selector closed without a result (Esc, a too small rectangle, or
    // closed from outside).
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPoint device_pos(const QMouseEvent* event) const;
    QRectF to_widget(const QRect& device_rect) const;
    static void draw_backing(QPainter& p, const QRectF& text_box);
    void finish(std::optional<QRect> result);

    QScreen* screen_;
    qreal ratio_ = 1.0;
    QPoint origin_screen_;  // the screen's top-left corner
    QPixmap frozen_;
    std::optional<QPoint> origin_, current_;  // screen pixels
    bool done_ = false;
};
