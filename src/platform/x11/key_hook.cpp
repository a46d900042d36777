// The global key hook on X11 through the RECORD extension: the server copies
// every core KeyPress device event (keyboard and XTEST alike) to a connection
// of ours, without grabbing, so the press still reaches the focused window.
//
// Two connections: `control` creates, disables and frees the recording
// context; `data` belongs to the hook thread, which sits in
// XRecordEnableContext until the context is disabled. Nothing else may use a
// connection while it is enabled, hence the split.

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include <signal.h>

#include <array>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform.h"
#include "x_connection.h"

namespace platform {

namespace {

// A lost server connection (the session ends) must not end the program the
// way Xlib's defaults do: for our connections both the I/O error handler and
// the exit handler return, and calls on the connection fail from then on.
// The handler is process-wide, so other connections keep the handler that
// was there before.
std::mutex g_io_mutex;
std::set<Display*> g_ours;
std::atomic<XIOErrorHandler> g_io_previous{nullptr};

int on_io_error(Display* dpy) {
    {
        std::lock_guard<std::mutex> lock(g_io_mutex);
        if (g_ours.count(dpy)) return 0;
    }
    const XIOErrorHandler previous = g_io_previous.load();
    return previous ? previous(dpy) : 0;
}

void survive_io_error(Display*, void*) {}

// Writing to the socket of a server that has gone raises SIGPIPE, whose
// default ends the process before Xlib can report the lost connection.
// Ignored (only while nobody chose otherwise), a write just fails.
void ignore_broken_pipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
    });
}

Display* open_display(const char* name) {
    ignore_broken_pipes();
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    XSetIOErrorExitHandler(dpy, survive_io_error, nullptr);
    std::lock_guard<std::mutex> lock(g_io_mutex);
    g_ours.insert(dpy);
    // Someone may have put their own handler in since: keep it for theirs.
    const XIOErrorHandler before = XSetIOErrorHandler(on_io_error);
    if (before != on_io_error) g_io_previous.store(before);
    return dpy;
}

void close_display(Display* dpy) {
    {
        x11::ErrorTrap trap(dpy);
        XCloseDisplay(dpy);
        trap.closed();
    }
    std::lock_guard<std::mutex> lock(g_io_mutex);
    g_ours.erase(dpy);
}

// Key names by key code: the first key symbol of each code, F1 ... F12 only.
using KeyNames = std::array<std::string, 256>;

KeyNames function_key_names(Display* dpy) {
    KeyNames names;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(dpy, &min_code, &max_code);
    if (min_code < 0 || max_code > 255 || min_code > max_code) return names;
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    if (!syms) return names;
    for (int code = min_code; per_code > 0 && code <= max_code; ++code) {
        const KeySym sym = syms[(code - min_code) * per_code];
        if (sym >= XK_F1 && sym <= XK_F12) names[code] = "f" + std::to_string(sym - XK_F1 + 1);
    }
    XFree(syms);
    return names;
}

}  // namespace

struct KeyHook::State {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordContext context = 0;
    KeyNames names;
    Callback on_key;
    std::thread thread;

    // The hook thread reports once whether recording began.
    enum class Start { pending, recording, failed };
    std::mutex mutex;
    std::condition_variable changed;
    Start start = Start::pending;

    void report(Start s) {
        std::lock_guard<std::mutex> lock(mutex);
        if (start == Start::pending) start = s;
        changed.notify_all();
    }

    static void on_record(XPointer closure, XRecordInterceptData* d) {
        auto* self = reinterpret_cast<State*>(closure);
        if (d->category == XRecordStartOfData) {
            self->report(Start::recording);
        } else if (d->category == XRecordFromServer && d->data && d->data_len > 0) {
            // A device event in wire form: type, then the key code as detail.
            const auto* ev = reinterpret_cast<const xEvent*>(d->data);
            if ((ev->u.u.type & 0x7f) == KeyPress) {
                const std::string& name = self->names[ev->u.u.detail];
                if (!name.empty()) {
                    try {
                        self->on_key(name);
                    } catch (...) {
                        // The caller's failure must not unwind through Xlib.
                    }
                }
            }
        }
        XRecordFreeData(d);
    }

    void run() {
        {
            x11::ErrorTrap trap(data);
            // Returns once the context is disabled or freed (or failed to enable).
            XRecordEnableContext(data, context, &State::on_record, reinterpret_cast<XPointer>(this));
        }
        close_display(data);
        data = nullptr;
        report(Start::failed);
    }

    // Key names and the recording context on the control connection; the
    // reason when that fails.
    const char* prepare() {
        x11::ErrorTrap trap(control);
        int opcode = 0, event = 0, error = 0, major = 0, minor = 0;
        // Asked for by name first: XRecordQueryVersion alone prints to stderr
        // when the extension is missing.
        if (!XQueryExtension(control, "RECORD", &opcode, &event, &error) ||
            !XRecordQueryVersion(control, &major, &minor))
            return "the X server has no RECORD extension";
        names = function_key_names(control);

        XRecordRange* range = XRecordAllocRange();
        if (!range) return "out of memory";
        range->device_events.first = KeyPress;
        range->device_events.last = KeyPress;
        XRecordClientSpec clients = XRecordAllClients;
        context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        if (!context || !trap.sync_ok()) {
            context = 0;
            return "cannot create a RECORD context";
        }
        return nullptr;
    }

    // Ends recording and waits for the hook thread; safe in any state.
    void end() {
        if (context) {
            x11::ErrorTrap trap(control);
            XRecordDisableContext(control, context);
            XRecordFreeContext(control, context);
            XSync(control, False);
            context = 0;
        }
        if (thread.joinable()) thread.join();
        if (data) close_display(data);
        data = nullptr;
        if (control) close_display(control);
        control = nullptr;
    }
};

KeyHook::KeyHook() = default;

KeyHook::~KeyHook() { stop(); }

bool KeyHook::running() const { return state_ != nullptr; }

void KeyHook::stop() {
    if (!state_) return;
    state_->end();
    state_.reset();
}

Result KeyHook::start(Callback on_key) {
    stop();
    if (!on_key) return {false, "no key callback"};

    auto s = std::make_unique<State>();
    s->on_key = std::move(on_key);
    s->control = open_display(nullptr);
    if (!s->control) {
        const char* name = XDisplayName(nullptr);
        return {false, std::string("cannot open the X display \"") + (name ? name : "") + "\""};
    }
    if (const char* failed = s->prepare()) {
        s->end();
        return {false, failed};
    }

    s->data = open_display(DisplayString(s->control));
    if (!s->data) {
        s->end();
        return {false, "cannot open a second X connection for the key hook"};
    }

    State* st = s.get();
    s->thread = std::thread([st] { st->run(); });

    // Only a context the server has begun to record for sees the next press.
    bool recording = false;
    {
        std::unique_lock<std::mutex> lock(st->mutex);
        st->changed.wait_for(lock, std::chrono::seconds(10), [st] { return st->start != State::Start::pending; });
        recording = st->start == State::Start::recording;
    }
    if (!recording) {
        s->end();
        return {false, "the X server did not start recording keys"};
    }
    state_ = std::move(s);
    return {true, "ok"};
}

}  // namespace platform
