// The wheel over a drop-down, number box or slider on a scrolled page: it
// scrolls the page unless the control has focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

#include "widgets/wheel_guard.h"

namespace {

// One notch down over the middle of `w`; true when `w` took it (an event
// left unaccepted goes on to the parent: the page's scroll area).
bool wheel_down(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

struct Control {
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

}  // namespace

TEST(WheelGuard, OnlyAFocusedControlTakesTheWheelElseThePageScrolls) {
    widgets::guard_wheel(qApp);
    const Control controls[] = {
        {"drop-down",
         [] {
             auto* c = new QComboBox;
             c->addItems({"DeepSeek 官方", "阿里百炼", "智谱 GLM"});
             return c;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        {"number box",
         [] {
             auto* s = new QSpinBox;
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }},
        {"slider",
         [] {
             auto* s = new QSlider(Qt::Horizontal);
             s->setRange(0, 100);
             s->setValue(50);
             return s;
         },
         [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }},
    };
    for (const auto& c : controls) {
        QScrollArea area;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* field = new QLineEdit;  // where the focus is meanwhile
        column->addWidget(field);
        column->addSpacing(600);
        QWidget* control = c.make();
        column->addWidget(control);
        column->addSpacing(600);
        area.setWidget(page);
        area.resize(300, 300);
        area.show();
        area.activateWindow();
        field->setFocus();
        area.ensureWidgetVisible(control);
        QApplication::processEvents();
        ASSERT_FALSE(control->hasFocus()) << c.name;
        EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << c.name << ": the wheel gives no focus";

        const int before = c.value(control);
        EXPECT_FALSE(wheel_down(control)) << c.name << ": unfocused, the wheel goes on to the page";
        EXPECT_EQ(c.value(control), before) << c.name << ": unfocused, the value stays";
        // The page's own scroll bar is a slider too, and keeps its wheel.
        const int scrolled = area.verticalScrollBar()->value();
        EXPECT_TRUE(wheel_down(area.verticalScrollBar())) << c.name;
        EXPECT_GT(area.verticalScrollBar()->value(), scrolled) << c.name << ": the page scrolls";

        control->setFocus();
        ASSERT_TRUE(control->hasFocus()) << c.name;
        EXPECT_TRUE(wheel_down(control)) << c.name;
        EXPECT_NE(c.value(control), before) << c.name << ": focused, the wheel changes it";
    }
}
