// The window list against a real X server and window manager, with windows
// of helper processes.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>

#include "x_desktop.h"

#include <X11/Xlib.h>  // after Qt: its macros (Bool, None) clash with Qt's names

using capture_test::Desktop;
using capture_test::find;
using capture_test::listed;
using capture_test::OwnWindow;

namespace {

// Position 0 is the topmost window. An absent id gives -1, which compares below every real
// position, so "less than" alone would accept a window missing from the list; the polling check
// after the raise asks for >= 0 as well.
int index_of(const std::vector<platform::WindowInfo>& list, platform::WindowId id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id) return static_cast<int>(i);
    return -1;
}

// _NET_FRAME_EXTENTS as xprop reads it: left, right, top, bottom.
std::vector<int> frame_extents(const Desktop& d, platform::WindowId id) {
    // Until the property is set, xprop prints a line without '=', so section('=', 1) is empty,
    // nothing matches and the vector comes back empty. Callers rely on that: they poll for
    // non-empty to learn that a window is framed, or assert a size of 4 before indexing.
    const QString out = d.x().run("xprop", {"-id", QString::number(id), "_NET_FRAME_EXTENTS"});
    std::vector<int> v;
    auto it = QRegularExpression(R"(\d+)").globalMatch(out.section('=', 1));
    while (it.hasNext()) v.push_back(it.next().captured(0).toInt());
    return v;
}

}  // namespace

TEST(WindowList, OtherProgramsAreListedTopmostFirstWithTitleAndOuterSize) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto a = d.show("第一题 选择题", "下列说法正确的是", {"--size", "480x300"});
    auto b = d.show("Second window", "text", {"--size", "400x260"});
    ASSERT_TRUE(a && b);

    // `ra` points into `list`. The polling at the end assigns `list` anew and leaves `ra`
    // dangling, so every check through `ra` has to come before it.
    auto list = capture::list_windows();
    const auto* ra = find(list, a->id());
    ASSERT_TRUE(ra);
    EXPECT_EQ(ra->title, "第一题 选择题");
    EXPECT_FALSE(ra->min);
    // The outer rectangle is the client area grown by the frame.
    const auto ext = frame_extents(d, a->id());
    ASSERT_EQ(ext.size(), 4u);
    const auto client = d.client_area(a->id());
    // Confirms that the window manager kept the requested width; the sums below start from 480 x
    // 300.
    EXPECT_EQ(client.width, 480);
    const platform::WindowRect rc = capture::window_rect(a->id());
    // The left and top extents move the origin, while all four add to the size. With extents 1, 1,
    // 20, 5 a client at (x, y) gives left x - 1, top y - 20, width 482 and height 325.
    EXPECT_EQ(rc.left, client.x - ext[0]);
    EXPECT_EQ(rc.top, client.y - ext[2]);
    EXPECT_EQ(rc.width, 480 + ext[0] + ext[1]);
    EXPECT_EQ(rc.height, 300 + ext[2] + ext[3]);
    EXPECT_GT(ext[2], 0);  // a title bar
    EXPECT_EQ(ra->w, rc.width);
    EXPECT_EQ(ra->h, rc.height);

    // Stacking order, not the order of creation: raising the first puts it first.
    EXPECT_LT(index_of(list, b->id()), index_of(list, a->id()));
    d.xdotool({"windowactivate", "--sync", QString::number(a->id())});
    // The list is fetched again on each try, because the new stacking order may show up a little
    // after the window has become active.
    EXPECT_TRUE(test_support::eventually([&] {
        list = capture::list_windows();
        return index_of(list, a->id()) >= 0 && index_of(list, a->id()) < index_of(list, b->id());
    }));
}

TEST(WindowList, TitlesAreTrimmedAndCutAndBlankOnesLeftOut) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    // A character outside ASCII shows that the cut counts characters and not bytes: in UTF-8 the
    // 90 characters take 270 bytes and the 80 that remain take 240.
    const QString ninety(90, QChar(0x9898));  // 题 × 90
    // The first case has a tab, plain spaces and U+3000 at its ends, and a no-break space and a
    // plain space inside. Only the ends are trimmed; the inner spaces must come back unchanged.
    struct Case {
        QString title;
        QString listed_as;  // null: not listed
    } cases[] = {
        {QString::fromUtf8(" \t\u3000第二题\u00a0判断 题\u3000 "), QString::fromUtf8("第二题\u00a0判断 题")},
        {ninety, ninety.left(80)},
        {"   ", QString()},
    };
    // Keeps every process alive until the list is read, since destroying a Helper closes its
    // window. A failed show() ends the test, so helpers[i] belongs to cases[i] throughout.
    std::vector<std::unique_ptr<capture_test::Helper>> helpers;
    for (const Case& c : cases) {
        helpers.push_back(d.show(c.title, "x"));
        ASSERT_TRUE(helpers.back());
    }
    const auto list = capture::list_windows();
    for (std::size_t i = 0; i < helpers.size(); ++i) {
        const auto* r = find(list, helpers[i]->id());
        if (cases[i].listed_as.isNull()) {
            EXPECT_FALSE(r) << i;
        } else {
            ASSERT_TRUE(r) << i;
            EXPECT_EQ(QString::fromStdString(r->title), cases[i].listed_as);
        }
    }
}

TEST(WindowList, HelperKindsAndWindowsOffTheTaskbarAreLeftOut) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto w = d.show("工具窗口", "x");
    ASSERT_TRUE(w);
    EXPECT_TRUE(listed(w->id()));

    EXPECT_TRUE(listed(w->id()));

    // The rows share one window and each replaces the property's previous value, so their order
    // matters. The last type row writes an empty list, which leaves no type in force when the
    // state rows begin; a type such as DOCK left in place would hide the window whatever its
    // state.
    struct Case {
        const char* property;
        std::vector<const char*> atoms;
        bool listed;
    } cases[] = {
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_TOOLBAR"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_MENU"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_SPLASH"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"}, false},
        // The first type the listing knows decides.
        {"_NET_WM_WINDOW_TYPE", {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_UTILITY"}, false},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_UTILITY"}, true},
        {"_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"}, true},
        {"_NET_WM_WINDOW_TYPE", {}, true},
        {"_NET_WM_STATE", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}, false},
        {"_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"}, true},
    };
    for (const Case& c : cases) {
        // set_atoms() returns after the server has processed the change, so the listing that
        // follows can read the new value without polling.
        capture_test::set_atoms(w->id(), c.property, c.atoms);
        std::string names;
        for (const char* a : c.atoms) names += std::string(a) + " ";
        EXPECT_EQ(listed(w->id()), c.listed) << c.property << " = " << names;
    }
}

TEST(WindowList, TheSizeLimitCountsTheFrame) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    // The frame's thickness depends on the window manager's theme, so it is measured on a
    // throwaway window instead of being written into the cases.
    auto probe = d.show("probe", "x");
    ASSERT_TRUE(probe);
    const auto ext = frame_extents(d, probe->id());
    ASSERT_EQ(ext.size(), 4u);
    // With extents 1, 1, 20, 5, fw is 2 and fh is 25. The clients are then 98 x 55, 97 x 55 and 98
    // x 54, and their outer sizes 100 x 80, 99 x 80 and 100 x 79: the limit itself is listed, one
    // pixel less in either direction is not.
    const int fw = ext[0] + ext[1], fh = ext[2] + ext[3];
    // Client sizes whose outer size lands on and just under 100 x 80.
    struct Case {
        int w, h;
        bool listed;
    } cases[] = {{100 - fw, 80 - fh, true}, {99 - fw, 80 - fh, false}, {100 - fw, 79 - fh, false}};
    for (const Case& c : cases) {
        auto w = d.show("size case", "x", {"--size", QString("%1x%2").arg(c.w).arg(c.h)});
        ASSERT_TRUE(w);
        const platform::WindowRect rc = capture::window_rect(w->id());
        ASSERT_EQ(rc.width, c.w + fw);  // the window manager kept the size
        ASSERT_EQ(rc.height, c.h + fh);
        EXPECT_EQ(listed(w->id()), c.listed) << rc.width << "x" << rc.height;
    }
}

TEST(WindowList, WindowsOfThisProcessAreNeverListed) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    OwnWindow own("Solvara 自己的窗口");
    ASSERT_TRUE(own.id());
    // A pid that lies does not matter: the server knows the real one.
    d.x().run("xprop", {"-id", QString::number(own.id()), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", "1"});
    // Managed once the window manager has framed it.
    ASSERT_TRUE(test_support::eventually([&] { return !frame_extents(d, own.id()).empty(); }));
    // Carries the same title as our own window, so a difference between the two in the list can't
    // come from the title, only from whose window it is.
    auto other = d.show("Solvara 自己的窗口", "x");
    ASSERT_TRUE(other);

    const auto list = capture::list_windows();
    EXPECT_TRUE(find(list, other->id()));
    EXPECT_FALSE(find(list, own.id()));
    // Our window is still perfectly readable, only not offered.
    const auto ext = frame_extents(d, own.id());
    // 300 is the client width OwnWindow creates. Indexing `ext` relies on the wait above, which
    // has already seen the extents set.
    EXPECT_EQ(capture::window_rect(own.id()).width, 300 + ext[0] + ext[1]);
}

TEST(WindowList, AProgramThatSetsNeitherPidNorTypeIsListed) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    // xmessage: a plain Xt window, WM_NAME only.
    QProcess xmessage;
    // This process isn't started through Desktop::show(), so it has to be given the session's
    // environment here to open its window on the private display.
    xmessage.setProcessEnvironment(d.x().environment());
    xmessage.start("xmessage", {"-geometry", "320x160", "-title", "old program xmessage", "hello"});
    ASSERT_TRUE(xmessage.waitForStarted());
    // No id is known for this window, so it is looked up by title. `found` points into `list`,
    // which is why both live outside the lambda and why `found` is reset whenever `list` is
    // replaced.
    const platform::WindowInfo* found = nullptr;
    std::vector<platform::WindowInfo> list;
    // EXPECT and not ASSERT: on failure the test must still go on to end the xmessage process
    // below.
    EXPECT_TRUE(test_support::eventually([&] {
        list = capture::list_windows();
        found = nullptr;
        for (const auto& w : list)
            if (w.title == "old program xmessage") found = &w;
        return found != nullptr;
    }));
    if (found) {
        // At least 320, not exactly, because the listed width includes the frame.
        EXPECT_GE(found->w, 320);
    }
    xmessage.kill();
    xmessage.waitForFinished();
}

TEST(WindowList, MinimisedWindowsStayListedAsMin) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto w = d.show("最小化的窗口", "x");
    ASSERT_TRUE(w);
    d.xdotool({"windowminimize", "--sync", QString::number(w->id())});
    // Requires the record to be present as well as marked, so a window that dropped out of the
    // list while minimised fails. `r` points into the local `list` and is used only inside the
    // lambda.
    EXPECT_TRUE(test_support::eventually([&] {
        const auto list = capture::list_windows();
        const auto* r = find(list, w->id());
        return r && r->min;
    }));
    d.xdotool({"windowactivate", "--sync", QString::number(w->id())});
    EXPECT_TRUE(test_support::eventually([&] {
        const auto list = capture::list_windows();
        const auto* r = find(list, w->id());
        return r && !r->min;
    }));
}

TEST(WindowList, ClosedWindowsGoAndTheirIdsReadAsZeros) {
    Desktop d;
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto w = d.show("即将关闭", "x");
    ASSERT_TRUE(w);
    const platform::WindowId id = w->id();
    EXPECT_TRUE(listed(id));
    w->close();
    EXPECT_TRUE(test_support::eventually([&] { return !listed(id); }));
    // Three ways for an id to name no window: one that was valid until just now, one outside the
    // 29 bits X uses for resource ids, and 0, which is None in X.
    for (platform::WindowId gone : {id, platform::WindowId{0x7ffffff0}, platform::WindowId{0}}) {
        const platform::WindowRect rc = capture::window_rect(gone);
        EXPECT_EQ(rc.left, 0);
        EXPECT_EQ(rc.top, 0);
        EXPECT_EQ(rc.width, 0);
        EXPECT_EQ(rc.height, 0);
        EXPECT_FALSE(platform::window_minimised(gone));
        EXPECT_FALSE(platform::window_on_screen(gone));
    }
}

TEST(WindowListWithoutWindowManager, TheRootsMappedChildrenAreTheWindows) {
    // With no window manager nothing adds a frame or moves the window, so the size and position
    // asked for can be compared exactly below.
    Desktop d(false);
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    OwnWindow own("own window");
    auto w = d.show("无窗口管理器", "x", {"--size", "480x300", "--pos", "50,60"});
    ASSERT_TRUE(w && own.id());
    // Without a manager show() waits only until the window has a size, so its appearance in the
    // list is awaited separately.
    ASSERT_TRUE(test_support::eventually([&] { return listed(w->id()); }));
    const auto list = capture::list_windows();
    const auto* r = find(list, w->id());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, "无窗口管理器");
    EXPECT_EQ(r->w, 480);
    EXPECT_EQ(r->h, 300);
    EXPECT_FALSE(r->min);
    EXPECT_FALSE(find(list, own.id()));
    const platform::WindowRect rc = capture::window_rect(w->id());
    EXPECT_EQ(rc.left, 50);
    EXPECT_EQ(rc.top, 60);
    // Toolkits keep unmapped helper windows on the root: none is offered.
    for (const auto& info : list) EXPECT_TRUE(platform::window_on_screen(info.id)) << info.title;
}

TEST(WindowListWithoutWindowManager, WindowsParkedFarToTheLeftAreLeftOut) {
    Desktop d(false);
    ASSERT_TRUE(d.ok()) << d.error().toStdString();
    auto w = d.show("停在屏幕外", "x", {"--size", "480x300", "--pos", "50,60"});
    ASSERT_TRUE(w);
    // The limit lies at -30000, which is itself left out, while -29999 is still listed. The last
    // row moves the same window back to 50 to show that only its current position counts and that
    // it returns to the list.
    struct Case {
        int left;
        bool listed;
    } cases[] = {{-29999, true}, {-30000, false}, {-31000, false}, {50, true}};
    // A null name means the DISPLAY variable, which the Desktop constructor has pointed at the
    // private server.
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    for (const Case& c : cases) {
        // Takes effect directly because no window manager is there to intercept the request. Xlib
        // only queues it; XSync sends it and waits until the server has handled it.
        XMoveWindow(dpy, static_cast<Window>(w->id()), c.left, 60);
        XSync(dpy, False);
        ASSERT_TRUE(test_support::eventually([&] { return capture::window_rect(w->id()).left == c.left; }));
        EXPECT_EQ(listed(w->id()), c.listed) << c.left;
    }
    XCloseDisplay(dpy);
}
