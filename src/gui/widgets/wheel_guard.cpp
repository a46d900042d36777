#include "widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace widgets {

namespace {

// Scroll bars are sliders too, but the wheel is theirs: a scrolled page
// hands its wheel to them.
bool takes_wheel_values(const QObject* o) {
    return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           (qobject_cast<const QAbstractSlider*>(o) && !qobject_cast<const QScrollBar*>(o));
}

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel) return false;
        if (!takes_wheel_values(watched)) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            // Wheel focus would hand the control focus on the first notch.
            if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (w->hasFocus()) return false;
        // Not accepted: Qt passes the wheel on to the parent (the page's scroll area).
        event->ignore();
        return true;
    }
};

}  // namespace

void guard_wheel(QApplication* app) {
    static QPointer<WheelGuard> guard;  // goes with its application
    if (guard || !app) return;
    guard = new WheelGuard(app);
    app->installEventFilter(guard);
}

}  // namespace widgets
