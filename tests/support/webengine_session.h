#pragma once
// Qt WebEngine on a private X server (x_session.h) for the tests that run
// the web quiz view: as root under Xvfb Chromium needs its sandbox off and
// software drawing. Set here, for tests only, never for users.

namespace test_support {

// Before the application object exists: starts the server and points this
// process (and its children) at it. False, said on stderr, when the server
// did not start.
bool start_webengine_session();
// Once the application object is gone.
void stop_webengine_session();

}  // namespace test_support
