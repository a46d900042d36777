#include <gtest/gtest.h>

#include <cstdlib>

#include "platform.h"
#include "x_session.h"

// Xlib's macros clash with Qt's headers: it comes last.
#include <X11/Xlib.h>

TEST(Compositing, SeenWhileSomeoneOwnsTheCompositorSelection) {
    test_support::XSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    ::setenv("DISPLAY", x.display().toUtf8().constData(), 1);
    EXPECT_FALSE(platform::compositing_active());

    // What a compositing manager does when it starts.
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    const Window owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XInternAtom(dpy, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(dpy, False);
    EXPECT_TRUE(platform::compositing_active());

    XCloseDisplay(dpy);  // the manager goes away
    EXPECT_FALSE(platform::compositing_active());
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(platform::compositing_active()) << "no display: nothing composites";
}
