/*
 * Keeps one private X server for the process and sets the variables Qt reads while the application
 * object is being built.
 */
#include "webengine_session.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "x_session.h"

namespace test_support {

namespace {

std::unique_ptr<XSession>& session() {
    static std::unique_ptr<XSession> s;
    return s;
}

}  // namespace

bool start_webengine_session() {
    session() = std::make_unique<XSession>();
    // A failed start returns before any variable is changed.
    if (!session()->ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(session()->error()));
        return false;
    }
    qputenv("DISPLAY", session()->display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-software-rasterizer --no-sandbox");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

// Destroying the XSession stops its processes; with no session, reset does nothing.
void stop_webengine_session() { session().reset(); }

}  // namespace test_support
