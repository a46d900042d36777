// The global key hook on Windows: a low-level keyboard hook (WH_KEYBOARD_LL)
// on a thread of its own, which must pump messages for the system to call
// it. The hook only notes the key and always passes it on (CallNextHookEx),
// so the focused window gets every press; the callback runs afterwards from
// the same thread's message loop, so a slow callback never holds up typing.

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform.h"
#include "win32/wide.h"

namespace platform {

namespace {

constexpr UINT kKeyMessage = WM_APP + 1;   // wParam: the virtual key
constexpr UINT kStopMessage = WM_APP + 2;

LRESULT CALLBACK on_low_level_key(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
        const DWORD vk = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data)->vkCode;
        if (vk >= VK_F1 && vk <= VK_F12) PostThreadMessageW(GetCurrentThreadId(), kKeyMessage, vk, 0);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

struct KeyHook::State {
    Callback on_key;
    std::thread thread;
    DWORD thread_id = 0;

    // The hook thread reports once whether the hook is in place.
    enum class Start { pending, hooked, failed };
    std::mutex mutex;
    std::condition_variable changed;
    Start start = Start::pending;
    DWORD error = 0;

    void report(Start s, DWORD e) {
        std::lock_guard<std::mutex> lock(mutex);
        start = s;
        error = e;
        changed.notify_all();
    }

    void run() {
        MSG msg;
        // The thread's queue exists from here on, so a stop is never lost.
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id = GetCurrentThreadId();
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, on_low_level_key, GetModuleHandleW(nullptr), 0);
        if (!hook) {
            report(Start::failed, GetLastError());
            return;
        }
        report(Start::hooked, 0);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == kStopMessage) break;
            if (msg.message == kKeyMessage) on_key("f" + std::to_string(msg.wParam - VK_F1 + 1));
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(hook);
    }

    void end() {
        if (!thread.joinable()) return;
        if (thread_id) PostThreadMessageW(thread_id, kStopMessage, 0, 0);
        thread.join();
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
    State* st = s.get();
    s->thread = std::thread([st] { st->run(); });
    std::unique_lock<std::mutex> lock(st->mutex);
    st->changed.wait(lock, [st] { return st->start != State::Start::pending; });
    if (st->start != State::Start::hooked) {
        const DWORD error = st->error;
        lock.unlock();
        s->thread.join();
        return {false, "the keyboard hook could not be set: " + win32::system_text(error)};
    }
    lock.unlock();
    state_ = std::move(s);
    return {true, "ok"};
}

}  // namespace platform
