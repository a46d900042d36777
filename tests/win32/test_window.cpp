// A plain window of another process for the Win32 tests (the program never
// lists its own windows): a known title and one colour over the whole client
// area. Every key the window gets is appended to a file, so a test can tell
// that a press reached it.
//
//   win32_test_window <title> <rrggbb> <x> <y> <width> <height> [--keys FILE] [--tool] [--popup]
//
// --tool makes it a tool window (kept off the taskbar); --popup leaves out
// the frame, so it may be smaller than a framed window can be. Prints the window handle (decimal) on one line once it has painted, then
// runs until it is closed or ended.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

COLORREF g_colour = RGB(0, 0, 0);
std::wstring g_key_file;
bool g_announced = false;

void note_key(WPARAM vk) {
    if (g_key_file.empty()) return;
    if (FILE* f = _wfopen(g_key_file.c_str(), L"ab")) {
        std::fprintf(f, "%u\n", static_cast<unsigned>(vk));
        std::fclose(f);
    }
}

void paint(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(g_colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        if (!g_announced) {
            g_announced = true;
            std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)));
            std::fflush(stdout);
        }
        return 0;
    }
    case WM_PRINTCLIENT:
        paint(hwnd, reinterpret_cast<HDC>(wp));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        note_key(wp);
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int main() {
    // The wide command line: the title may be any text, whatever the code page.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 7) {
        std::fprintf(stderr, "usage: win32_test_window title rrggbb x y width height [--keys FILE] [--tool] [--popup]\n");
        return 2;
    }
    const unsigned long rgb = std::wcstoul(argv[2], nullptr, 16);
    g_colour = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    DWORD ex_style = 0, style = WS_OVERLAPPEDWINDOW;
    for (int i = 7; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--keys" && i + 1 < argc) g_key_file = argv[++i];
        if (arg == L"--tool") ex_style |= WS_EX_TOOLWINDOW;
        if (arg == L"--popup") style = WS_POPUP;
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"SolvaraTestWindow";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(ex_style, wc.lpszClassName, argv[1], style,
                                _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), _wtoi(argv[6]),
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 1;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
