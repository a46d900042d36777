#pragma once
// Qt's logical (device-independent) coordinates and the screen's own pixels.
// Regions are stored and captured in screen pixels; widgets live in logical
// ones. Qt keeps a screen's top-left corner in both systems and scales from
// there, so a point maps as origin + (p - origin) × ratio.

#include <QPoint>
#include <QPointF>
#include <QRect>

class QScreen;
class QWidget;

namespace selector {

// The screen pixel under a logical position (floor, so it is exact at the
// ratios 1, 1.5 and 2).
QPoint to_device(QPointF logical, qreal ratio, QPoint origin = {});
QPointF to_logical(QPoint device, qreal ratio, QPoint origin = {});

// Rectangles grow outwards to whole pixels of the other system.
QRect to_device(const QRect& logical, qreal ratio, QPoint origin = {});
QRect to_logical(const QRect& device, qreal ratio, QPoint origin = {});

// The screen a widget stands on (the primary one when it has none yet), its
// ratio and origin.
QScreen* screen_of(const QWidget* widget);
qreal ratio_of(const QScreen* screen);
QPoint origin_of(const QScreen* screen);

}  // namespace selector
