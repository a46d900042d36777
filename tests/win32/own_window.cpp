/*
 * Shows a window filled with one colour from a thread that creates it, pumps its messages and sees
 * it destroyed. The constructor blocks until that thread has set hwnd_, so a caller can use the
 * handle at once; it is null when creation failed. The colour travels in the window's user data,
 * where fill_proc reads it for each fill.
 */
#include "own_window.h"

#include <condition_variable>
#include <mutex>

namespace win32_test {

namespace {

LRESULT CALLBACK fill_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const auto fill = [hwnd](HDC dc) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    };
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        fill(BeginPaint(hwnd, &ps));
        EndPaint(hwnd, &ps);
        return 0;
    }
    // PrintWindow can ask for the content this way, with the target device context in wp.
    case WM_PRINTCLIENT: fill(reinterpret_cast<HDC>(wp)); return 0;
    // Claims the background as erased, since painting covers the whole client area.
    case WM_ERASEBKGND: return 1;
    // Ends the message loop, which lets the destructor's join return.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

}  // namespace

OwnWindow::OwnWindow(COLORREF colour, int x, int y, int width, int height) {
    std::mutex m;
    std::condition_variable ready;
    bool done = false;
    thread_ = std::thread([&, colour] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = fill_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SolvaraOwnTestWindow";
        RegisterClassW(&wc);  // a second registration fails harmlessly
        HWND h = CreateWindowExW(0, wc.lpszClassName, L"own test window", WS_POPUP, x, y, width, height, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        if (h) {
            // Stored while the window is still hidden; a paint before this would read zero and
            // come out black.
            SetWindowLongPtrW(h, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
            SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            // Paints now rather than when the queue runs empty, so the colour is drawn before the
            // constructor returns.
            UpdateWindow(h);
        }
        {
            std::lock_guard<std::mutex> lock(m);
            hwnd_ = h;
            // Set after a failed creation as well, or the constructor would wait for ever.
            done = true;
        }
        ready.notify_all();
        MSG msg;
        while (h && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    std::unique_lock<std::mutex> lock(m);
    ready.wait(lock, [&] { return done; });
}

OwnWindow::~OwnWindow() {
    // Destroyed by its own thread while it still pumps messages: Wine takes
    // seconds over a window whose thread stopped pumping first.
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
}

}  // namespace win32_test
