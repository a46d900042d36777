// A program started to outlive ours (the installer that replaces it).

#include <windows.h>

#include <vector>

#include "platform.h"
#include "win32/command_line.h"
#include "win32/wide.h"

namespace platform {

Result start_detached(const std::string& program, const std::vector<std::string>& args) {
    const auto line = win32::command_line(program, args);
    if (!line) return {false, "无法启动 " + program + "（路径里有引号）"};
    std::wstring command = win32::widen(*line);
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No console of ours, a process group of its own, and none of our
    // handles: it must not keep them open once this process is gone.
    if (!CreateProcessW(win32::widen(program).c_str(), buffer.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
        return {false, "无法启动 " + program + "（" + win32::system_text(GetLastError()) + "）"};
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {true, "ok"};
}

}  // namespace platform
