// The platform's key hook against Xvfb + openbox, with presses sent by
// xdotool (XTEST) like any other input.

#include <gtest/gtest.h>

// Qt headers (through key_session.h) before Xlib, whose macros clash with them.
#include "key_session.h"
#include "platform.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using hotkey_test::KeySession;
using hotkey_test::Recorder;
using Keys = std::vector<std::string>;

namespace {

platform::KeyHook::Callback into(Recorder& r) {
    return [&r](const std::string& key) { r.add(key); };
}

}  // namespace

TEST(KeyHook, ReportsEachFunctionKeyOnceByNameAndNoOtherKey) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    Recorder seen;
    platform::KeyHook hook;
    const platform::Result r = hook.start(into(seen));
    ASSERT_TRUE(r.first) << r.second;
    EXPECT_TRUE(hook.running());

    // Letters, Return, Escape, keypad and modifiers give nothing; a modifier
    // held with a function key does not hide it.
    s.press({"a", "F1", "Return", "F2", "Escape", "F3", "KP_1", "F4", "F5", "shift+F6", "ctrl+F7", "F8", "space",
             "F9", "F10", "Shift_L", "F11", "F12"});
    ASSERT_TRUE(seen.wait_for("f12"));
    EXPECT_EQ(seen.all(), (Keys{"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"}));
}

TEST(KeyHook, PressStillReachesTheFocusedWindow) {
    // No window manager: the window is mapped and focused by this test alone.
    KeySession s(false);
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    Display* dpy = XOpenDisplay(s.x().display().toUtf8().constData());
    ASSERT_TRUE(dpy);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, 0, 0);
    XSelectInput(dpy, w, KeyPressMask);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);

    Recorder seen;
    platform::KeyHook hook;
    ASSERT_TRUE(hook.start(into(seen)).first);
    s.press({"F2"});
    ASSERT_TRUE(seen.wait_for("f2"));

    KeySym got = NoSymbol;
    ASSERT_TRUE(test_support::eventually([&] {
        XEvent e;
        while (XCheckTypedWindowEvent(dpy, w, KeyPress, &e)) got = XLookupKeysym(&e.xkey, 0);
        return got != NoSymbol;
    }));
    EXPECT_EQ(got, static_cast<KeySym>(XK_F2));
    XCloseDisplay(dpy);
}

TEST(KeyHook, StopAndStartAgainReportEachPressOnceAndLeaveNoConnections) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    const int before = s.clients();
    ASSERT_GT(before, 0);
    Recorder seen;
    platform::KeyHook hook;
    for (int round = 0; round < 3; ++round) {
        const platform::Result r = hook.start(into(seen));
        ASSERT_TRUE(r.first) << r.second;
        s.press({"F2", "F12"});
        ASSERT_TRUE(seen.wait_for("f12"));
        hook.stop();
        EXPECT_FALSE(hook.running());
        EXPECT_EQ(s.clients(), before);
        // Pressed while stopped: never reported, not even by the next start.
        s.press({"F3"});
        EXPECT_EQ(seen.all(), (Keys{"f2", "f12"})) << "round " << round;
        seen.clear();
    }
    hook.stop();  // stopping a stopped hook does nothing
    EXPECT_FALSE(hook.running());
}

TEST(KeyHook, StartOnARunningHookReplacesIt) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    const int before = s.clients();
    Recorder first, second;
    platform::KeyHook hook;
    ASSERT_TRUE(hook.start(into(first)).first);
    ASSERT_TRUE(hook.start(into(second)).first);
    s.press({"F4"});
    ASSERT_TRUE(second.wait_for("f4"));
    EXPECT_EQ(second.all(), Keys{"f4"});
    EXPECT_TRUE(first.all().empty());
    hook.stop();
    EXPECT_EQ(s.clients(), before);
}

TEST(KeyHook, DestroyingARunningHookStopsIt) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    const int before = s.clients();
    Recorder gone, witness;
    {
        platform::KeyHook hook;
        ASSERT_TRUE(hook.start(into(gone)).first);
    }
    EXPECT_EQ(s.clients(), before);
    // A second hook shows the press happened; the destroyed one saw nothing.
    platform::KeyHook other;
    ASSERT_TRUE(other.start(into(witness)).first);
    s.press({"F2"});
    ASSERT_TRUE(witness.wait_for("f2"));
    EXPECT_TRUE(gone.all().empty());
}

TEST(KeyHook, StartFailsWithAMessageWhereKeysCannotBeWatched) {
    // The screen argument ends up on Xvfb's command line: a server without RECORD.
    test_support::XSession no_record(false, "640x480x24 -extension RECORD");
    ASSERT_TRUE(no_record.ok()) << no_record.error().toStdString();
    struct Case {
        const char* what;
        QString display;  // null: DISPLAY unset
        std::string message_has;
    } cases[] = {
        {"no DISPLAY", QString(), "display"},
        {"no server there", ":987", ":987"},
        {"no RECORD extension", no_record.display(), "RECORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::ScopedHome home;
        home.set_env("DISPLAY", c.display);
        Recorder seen;
        platform::KeyHook hook;
        const platform::Result r = hook.start(into(seen));
        EXPECT_FALSE(r.first);
        EXPECT_NE(r.second.find(c.message_has), std::string::npos) << r.second;
        EXPECT_FALSE(hook.running());
        hook.stop();
    }
}

TEST(KeyHook, ServerGoingAwayWhileRunningIsNotFatal) {
    auto x = std::make_unique<test_support::XSession>(false);
    ASSERT_TRUE(x->ok()) << x->error().toStdString();
    test_support::ScopedHome home;
    home.set_env("DISPLAY", x->display());
    Recorder seen;
    platform::KeyHook hook;
    ASSERT_TRUE(hook.start(into(seen)).first);
    x.reset();  // the session ends under the hook
    hook.stop();
    EXPECT_FALSE(hook.running());
    // The same hook starts again on the next server. (Asking the dead
    // display again proves nothing: a parallel test may own its number now.)
    test_support::XSession next(false);
    ASSERT_TRUE(next.ok()) << next.error().toStdString();
    home.set_env("DISPLAY", next.display());
    EXPECT_TRUE(hook.start(into(seen)).first);
    EXPECT_TRUE(hook.running());
    hook.stop();
}
