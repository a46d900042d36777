// Framing a region hides the main window; on a real desktop with a window
// manager (see main_x11.cpp) it must come back where the user left it, not
// where the manager would place a new window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTest>

#include "config_store/configuration.h"
#include "main_window/main_window.h"
#include "question_bank/question_bank.h"
#include "selector/region_selector.h"
#include "test_env.h"

namespace {

RegionSelector* open_selector() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<RegionSelector*>(top); s && s->isVisible()) return s;
    return nullptr;
}

// Waits until the window has stayed put for a while: the manager may move
// it a moment after it is mapped.
QPoint settled_pos(QWidget& w) {
    QPoint last = w.pos();
    int still = 0;
    test_support::eventually([&] {
        const QPoint now = w.pos();
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 6;
    }, 5000);
    return last;
}

}  // namespace

TEST(MainWindowPlace, FramingARegionBringsTheWindowBackWhereTheUserLeftIt) {
    test_support::ScopedHome home;
    ASSERT_TRUE(question_bank::init_db());
    config_store::update([](Json& c) { c["animations"] = false; });
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    settled_pos(w);

    // Moved by the user through the window manager, not by the program.
    const QPoint target(437, 261);
    QProcess::execute("xdotool", {"windowmove", QString::number(w.winId()), QString::number(target.x()),
                                  QString::number(target.y())});
    ASSERT_TRUE(test_support::eventually([&] { return w.pos() != QPoint(); }));
    const QPoint before = settled_pos(w);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        w.select_region();
        RegionSelector* selector = open_selector();
        ASSERT_NE(selector, nullptr);
        selector->close();  // as Esc does
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(settled_pos(w), before);
    }
}
