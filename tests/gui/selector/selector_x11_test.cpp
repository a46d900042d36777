// The region selector on a private X server, with and without a window
// manager and under Qt's scale factors: a drag made with xdotool (in X's own
// pixels) comes back as the same screen rectangle, Esc cancels, and the
// screen behind it shows frozen and dimmed rather than black.

#include <gtest/gtest.h>

#include <QColor>
#include <QProcess>
#include <QThread>

#include "probe_process.h"

namespace {

using test_support::XSession;

struct Setup {
    const char* name;
    bool window_manager;
    const char* scale;
};

const Setup kSetups[] = {
    {"openbox", true, "1"},
    {"openbox, scale 2", true, "2"},
    {"no window manager, scale 1.5", false, "1.5"},
};

TEST(SelectorX11, DragGivesTheScreenRectangle) {
    for (const auto& setup : kSetups) {
        SCOPED_TRACE(setup.name);
        XSession x(setup.window_manager, "1600x1000x24");
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        ProbeProcess background(x, "test_window", {"--pos", "200,150", "--size", "600x400", "--bg", "#2060c0", "背景", "题目"});
        ASSERT_FALSE(background.line().isEmpty());

        ProbeProcess selector(x, "selector_probe", {}, setup.scale);
        const QString shown = selector.line();
        ASSERT_TRUE(shown.startsWith("shown ")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("frozen=1")) << shown.toStdString();
        x.run("xdotool", {"mousemove", "300", "200", "mousedown", "1", "mousemove", "500", "300", "mousemove", "700",
                          "450"});
        // Mid-drag: outside the hole the window behind shows dimmed (not
        // black, as a translucent window without a compositor would), inside
        // the hole as it is.
        QString colours;
        for (int attempt = 0; attempt < 50; ++attempt) {
            colours = x.run(test_support::built_program("screen_colour"), {"250,500", "400,350"});
            if (colours.endsWith("#2060c0")) break;
            QThread::msleep(50);  // the repaint after the last move
        }
        const QStringList c = colours.split('\n');
        ASSERT_EQ(c.size(), 2) << colours.toStdString();
        const QColor dimmed(c[0]);
        EXPECT_NEAR(dimmed.blue(), 0xc0 * 145 / 255, 3) << colours.toStdString();
        EXPECT_NEAR(dimmed.green(), 0x60 * 145 / 255, 3);
        EXPECT_EQ(c[1], "#2060c0");
        x.run("xdotool", {"mouseup", "1"});
        EXPECT_EQ(selector.line(), "selected 300 200 401 251");
        EXPECT_TRUE(selector.finished());
    }
}

TEST(SelectorX11, EscCancels) {
    for (const auto& setup : kSetups) {
        SCOPED_TRACE(setup.name);
        XSession x(setup.window_manager, "1600x1000x24");
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        ProbeProcess selector(x, "selector_probe", {}, setup.scale);
        ASSERT_TRUE(selector.line().startsWith("shown "));
        x.run("xdotool", {"mousemove", "300", "200", "mousedown", "1", "mousemove", "700", "450"});
        x.run("xdotool", {"key", "Escape"});
        EXPECT_EQ(selector.line(), "cancelled");
        x.run("xdotool", {"mouseup", "1"});
        EXPECT_TRUE(selector.finished());
    }
}

}  // namespace
