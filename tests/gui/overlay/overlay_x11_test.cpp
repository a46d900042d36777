// The answer overlay on a private X server: it leaves the keyboard focus
// with the window being watched, stays above it when that window is
// activated, and without a compositing manager its rounded card shows no
// black corners.

#include <gtest/gtest.h>

#include <QColor>
#include <QThread>

#include "../selector/probe_process.h"

namespace {

using test_support::XSession;

QString hex_id(const QString& decimal) { return "0x" + QString::number(decimal.toULongLong(), 16); }

// The window ids of _NET_CLIENT_LIST_STACKING, bottom to top.
QStringList stacking(const XSession& x) {
    const QString out = x.run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    const int hash = out.indexOf('#');
    if (hash < 0) return {};
    QStringList ids;
    for (const QString& id : out.mid(hash + 1).split(',')) ids << id.trimmed();
    return ids;
}

TEST(OverlayX11, KeepsFocusAwayAndStaysOnTop) {
    XSession x(true, "1600x1000x24");
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    ProbeProcess watched(x, "test_window", {"--pos", "200,150", "--size", "900x500", "--bg", "#e0e0e0", "题目窗口", "题目"});
    const QString watched_id = watched.line();
    ASSERT_FALSE(watched_id.isEmpty());
    QString active;
    for (int i = 0; i < 50 && active != watched_id; ++i) {
        active = x.run("xdotool", {"getactivewindow"});
        if (active != watched_id) QThread::msleep(50);  // openbox focuses it after mapping
    }
    ASSERT_EQ(active, watched_id);

    ProbeProcess overlay(x, "overlay_probe", {"--pos", "500,300"});
    const QString shown = overlay.line();
    ASSERT_TRUE(shown.startsWith("shown ")) << shown.toStdString();
    const QString overlay_id = hex_id(shown.mid(6));
    EXPECT_EQ(x.run("xdotool", {"getactivewindow"}), watched_id);

    // The user clicks back into the watched window: the overlay stays above it.
    x.run("xdotool", {"windowactivate", "--sync", watched_id});
    const QStringList order = stacking(x);
    ASSERT_TRUE(order.contains(overlay_id)) << order.join(' ').toStdString();
    EXPECT_GT(order.indexOf(overlay_id), order.indexOf(hex_id(watched_id))) << order.join(' ').toStdString();
    EXPECT_EQ(x.run("xdotool", {"getactivewindow"}), watched_id);
}

TEST(OverlayX11, NoBlackCornersWithoutACompositor) {
    for (const bool wm : {true, false}) {
        SCOPED_TRACE(wm ? "openbox" : "no window manager");
        XSession x(wm, "1600x1000x24");
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        ProbeProcess watched(x, "test_window", {"--pos", "200,150", "--size", "900x500", "--bg", "#e0e0e0", "题目窗口", "题目"});
        ASSERT_FALSE(watched.line().isEmpty());
        ProbeProcess overlay(x, "overlay_probe", {"--pos", "500,300"});
        ASSERT_TRUE(overlay.line().startsWith("shown "));
        QStringList c;
        for (int attempt = 0; attempt < 50; ++attempt) {
            // the corner outside the rounded card, and the card itself
            c = x.run(test_support::built_program("screen_colour"), {"500,300", "501,301", "780,420"}).split('\n');
            if (c.size() == 3 && QColor(c[2]).lightness() < 60) break;
            QThread::msleep(50);  // its first paint
        }
        ASSERT_EQ(c.size(), 3);
        EXPECT_EQ(c[0], "#e0e0e0");
        EXPECT_EQ(c[1], "#e0e0e0");
        EXPECT_LT(QColor(c[2]).lightness(), 60) << c[2].toStdString();
    }
}

}  // namespace
