#pragma once
// The one interface between the program and its operating system. Plain
// standard-library types only, so another backend can sit beside the Linux
// one without touching callers.

#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// (ok, message) as the callers show it; message is "ok" on success.
using Result = std::pair<bool, std::string>;

// ---- folders ---------------------------------------------------------------

// Absolute path of the running program file (symlinks resolved).
std::string exe_path();

// The user's home folder; empty when it cannot be found.
std::string home_dir();

// The per-user roaming application-data folder: $APPDATA when set and not
// empty, else $XDG_DATA_HOME, else ~/.local/share. Created by nobody here.
std::string roaming_data_dir();

// Per-user folder for small private runtime files (sockets, caches that must
// not be shared with other users): $XDG_RUNTIME_DIR when usable, else a
// per-user folder under the temporary folder. Created with mode 0700.
std::string private_runtime_dir();

// ---- files -------------------------------------------------------------------

// Who may read a file the program writes.
enum class FileAccess {
    Private,  // the owner alone (the data folder's files)
    Shared,   // as the file it replaces was, else as the user's new files are
};

// Puts `bytes` at `path` whole or not at all: they go into a temporary file
// beside it, every write and the flush to the disk are checked and the size
// on disk compared, and only then is it renamed over `path` (with `replace`
// false it is put there only where no file is yet, else EEXIST). On any
// failure the old file stays as it was and nothing is left beside it; the
// message says why, in Chinese with the system's own words.
Result write_file_atomic(const std::string& path, std::string_view bytes, FileAccess access, bool replace = true);

// Appends `bytes` to `path` (created when missing) whole or not at all: a
// short write is cut back to the old end of the file. The message as above.
Result append_file(const std::string& path, std::string_view bytes, FileAccess access);

// Narrows a file or folder of ours to its owner (0600 / 0700) without
// following a symbolic link. False when it could not be done.
bool make_private(const std::string& path);

// ---- notices -----------------------------------------------------------------

// What this layer found wrong and dealt with on its own (a key file others
// could read, narrowed to its owner), for the program's log. Without a
// handler such notices are dropped. The handler may be called on any thread.
void set_notice_handler(std::function<void(const std::string&)> handler);

// ---- log files ---------------------------------------------------------------
// A file kept open for lines from many threads, as a plain descriptor so the
// fatal handler can write to it too.

// Opens `path` for appending (every write lands whole at its end), created
// for the owner alone when missing, narrowed to the owner when it was not,
// and not handed on to programs started later. -1 on failure.
int open_log(const std::string& path);

// Writes all of `bytes` to `fd` in as few system writes as it takes (one for
// a line); false when the file took fewer.
bool write_log(int fd, std::string_view bytes);

void close_log(int fd);

// The process's standard output and standard error go into `fd` from now on,
// also those of the C library and of the system's own handles.
bool redirect_std_streams(int fd);

// ---- files named by outside text ------------------------------------------

// The bytes of `path` when it is a regular file (a symlink to one counts) of
// at most `max_bytes`; nullopt for anything else: missing, a folder, a device,
// a FIFO, a socket, a larger file. Never waits on the file: what is not a
// regular file is not opened at all.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

// ---- per-user protection of stored secrets ---------------------------------

// Seals bytes so that only this user account can open them again. The result
// is binary. nullopt when no per-user key can be made or read. The key file
// must be a plain file of this user: one that others can read is narrowed to
// the owner (and a notice given), one of another user or a link is refused.
std::optional<std::string> protect(const std::string& plain);

// Opens what protect() sealed; nullopt for bytes sealed by another account,
// another computer, or damaged bytes.
std::optional<std::string> unprotect(const std::string& sealed);

// ---- start with the session ------------------------------------------------

// True when an autostart entry called `name` exists and is not disabled.
bool autostart_enabled(const std::string& name);

// Creates (on) or removes (off) the autostart entry `name` that runs
// `program` with `args`. Removing an entry that does not exist succeeds.
Result set_autostart(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                     bool on);

// ---- URL scheme ------------------------------------------------------------

// Makes links "<scheme>://..." start `exe` with the link as its only argument,
// for the current user. Failures are reported, never thrown.
Result register_url_scheme(const std::string& scheme, const std::string& display_name,
                           const std::string& exe);

// ---- crash reporting -------------------------------------------------------

// Call stack of the calling thread, one frame per line, innermost first,
// starting `skip` frames above the caller.
std::string stack_trace(int skip = 0);

// Stack recorded when the calling thread last threw a C++ exception (empty
// when none was recorded). C++ exceptions carry no stack, so it is taken at
// the throw.
std::string last_throw_stack();

// On a fatal signal (segmentation fault, abort, ...) write the call stacks of
// all threads to `fd`, then let the default action end the process.
void install_fatal_handler(int fd);

}  // namespace platform

// ---- windows and screen capture --------------------------------------------
// Top-level windows of other programs, pictures of them and of the screen.
// Each function opens its own connection to the display and closes it before
// it returns, so any thread may call them; a window that is gone or changes
// under the call gives the empty result, never a fault.

#include <cstdint>
#include <memory>

namespace platform {

// Pixels as 8-bit red, green, blue, rows from the top: width * height * 3 bytes.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// A window handle as an integer (the X window id).
using WindowId = std::uint64_t;

// A window a user may pick as the thing to watch.
struct WindowInfo {
    WindowId id = 0;
    std::string title;  // UTF-8, surrounding white space removed, at most 80 code points
    int w = 0, h = 0;   // the outer rectangle, frame included
    bool min = false;   // minimised
};

// A rectangle in screen coordinates; for a window its outer rectangle with
// the frame. All 0 when the window cannot be read.
struct WindowRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Top-level windows of other processes with a title, shown or minimised, at
// least 100 x 80 with their frame, leaving out toolbars, utilities, docks,
// menus, splash screens, notifications and windows kept off the taskbar.
// Topmost first. On a failure, the records gathered so far.
std::vector<WindowInfo> list_windows();

WindowRect window_rect(WindowId id);

// Minimised (iconified) now; false for a window that is gone.
bool window_minimised(WindowId id);

// Shown on the screen now: mapped, not minimised, on the current workspace.
// Only then does the screen at window_rect show this window.
bool window_on_screen(WindowId id);

// The window's own pixels, also where other windows cover it, over its whole
// outer rectangle (frame included) so the picture matches window_rect.
// nullopt when it is minimised, not shown, gone, or cannot be read.
std::optional<RgbImage> capture_window(WindowId id);

// The screen between (left, top) and (right, bottom) exclusive, in desktop
// coordinates spanning all monitors; parts beyond the desktop are black.
// The top-level windows in `leave_out` are not in the picture: what lies
// beneath them is. nullopt for an empty rectangle or when the screen cannot
// be read.
std::optional<RgbImage> capture_rect(int left, int top, int right, int bottom,
                                     const std::vector<WindowId>& leave_out = {});

// The primary monitor's rectangle (the whole desktop when monitors are
// unknown); all 0 without a display.
WindowRect primary_screen();

// The whole desktop, the rectangle that spans every monitor; all 0 without
// a display.
WindowRect desktop_rect();

// Screen grabs for one thread that grabs often: one connection and one
// shared-memory buffer kept from grab to grab. Create, use and destroy it on
// the same thread.
class ScreenCapture final {
public:
    // `shared_memory` false uses plain requests only (where shared memory
    // cannot work, and to compare).
    explicit ScreenCapture(bool shared_memory = true);
    ~ScreenCapture();
    ScreenCapture(const ScreenCapture&) = delete;
    ScreenCapture& operator=(const ScreenCapture&) = delete;

    // The rectangle at (left, top) of width x height, parts beyond the
    // desktop black, the windows of `leave_out` left out as capture_rect
    // does; nullopt for an empty size or without a display.
    std::optional<RgbImage> grab(int left, int top, int width, int height,
                                 const std::vector<WindowId>& leave_out = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform

// ---- notice of drawing -------------------------------------------------------
// Damage reports from the display server, as screen-sharing servers use
// them: a waiting thread wakes as soon as something may have been drawn in
// a rectangle of the screen or into one window, instead of looking again
// after a fixed time.

namespace platform {

class DrawingWatch final {
public:
    // A rectangle of the screen (desktop coordinates).
    DrawingWatch(int left, int top, int width, int height);
    // One window's own content, also where it is covered.
    explicit DrawingWatch(WindowId id);
    ~DrawingWatch();
    DrawingWatch(const DrawingWatch&) = delete;
    DrawingWatch& operator=(const DrawingWatch&) = delete;

    // False without a display or damage reports: callers then wait by time.
    bool ok() const;

    // Waits until drawing in the watched area is reported (drawing since the
    // previous wait counts too), `timeout_ms` has passed or wake() is called.
    // Drawing inside the top-level windows of `ignore` (the program's own)
    // does not count. True when drawing was reported. Use on the thread that
    // made the watch.
    bool wait(int timeout_ms, const std::vector<WindowId>& ignore = {});

    // Ends a wait under way, or the next one, at once. Any thread.
    void wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform

// ---- desktop colour scheme -------------------------------------------------
// The desktop's light or dark preference as GNOME and GTK store it, for
// desktops without the settings portal.

namespace platform {

// true when the desktop prefers dark, false when it states light, nullopt
// when nothing says. Looks at gsettings' org.gnome.desktop.interface
// (color-scheme, then a gtk-theme named "...dark..."), then at
// gtk-3.0/settings.ini in the user's configuration folder.
std::optional<bool> desktop_prefers_dark();

}  // namespace platform

// ---- global key hook -------------------------------------------------------
// Function-key presses anywhere in the desktop session, seen without taking
// them: the focused window still gets every key.

#include <functional>

namespace platform {

class KeyHook final {
public:
    // Gets the key's name, "f1" ... "f12"; other keys are not reported. Runs
    // on the hook's own thread and must not stop or destroy the hook.
    using Callback = std::function<void(const std::string& key)>;

    KeyHook();
    ~KeyHook();  // stops a running hook
    KeyHook(const KeyHook&) = delete;
    KeyHook& operator=(const KeyHook&) = delete;

    // Stops a running hook, then watches on a background thread of its own.
    // When it returns ok, the next press is seen. (false, message) without a
    // display or without a way to watch keys there; the hook is stopped then.
    Result start(Callback on_key);

    // Ends the watching and waits for its thread; nothing is reported after
    // it returns. Stopping a stopped hook does nothing.
    void stop();

    bool running() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform

// ---- compositing -------------------------------------------------------------
// Whether a compositing manager runs on the display: only then do translucent
// windows show what lies behind them (without one their clear pixels are black).

namespace platform {

bool compositing_active();

}  // namespace platform
