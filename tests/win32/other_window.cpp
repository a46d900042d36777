/*
 * Starts the helper window program with title, colour and geometry as arguments, then waits up to
 * 30 seconds for its first line, the window handle as a decimal number.
 */
#include "other_window.h"

#include <cstdio>

#include "scratch.h"

namespace win32_test {

OtherWindow::OtherWindow(const std::string& title, unsigned rgb, int x, int y, int width, int height,
                         const std::vector<std::string>& extra) {
    char colour[8];
    // The mask limits the value to six hex digits, which fit with the nul.
    std::snprintf(colour, sizeof colour, "%06x", rgb & 0xffffffu);
    std::vector<std::string> args{title, colour, std::to_string(x), std::to_string(y), std::to_string(width),
                                  std::to_string(height)};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(helper_path("win32_test_window.exe"), args);
    const std::string line = process_->read_line(30000);
    if (!line.empty()) hwnd_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(line)));
}

}  // namespace win32_test
