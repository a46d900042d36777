// Drawing notices on Windows: the system tells no other program when a
// window or a part of the screen is drawn (DXGI's duplication reports dirty
// rectangles only to a full-desktop copier). The watch says so through ok(),
// and its wait keeps the contract callers rely on: it returns at the
// timeout or at wake(), never reporting drawing, so they look by time.

#include <windows.h>

#include "platform.h"

namespace platform {

struct DrawingWatch::State {
    HANDLE woken = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
    ~State() {
        if (woken) CloseHandle(woken);
    }
};

DrawingWatch::DrawingWatch(int, int, int, int) : state_(std::make_unique<State>()) {}

DrawingWatch::DrawingWatch(WindowId) : state_(std::make_unique<State>()) {}

DrawingWatch::~DrawingWatch() = default;

bool DrawingWatch::ok() const { return false; }

bool DrawingWatch::wait(int timeout_ms, const std::vector<WindowId>&) {
    if (state_->woken) WaitForSingleObject(state_->woken, timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0);
    return false;
}

void DrawingWatch::wake() {
    if (state_->woken) SetEvent(state_->woken);
}

}  // namespace platform
