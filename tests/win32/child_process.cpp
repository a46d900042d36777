/*
 * Runs a helper program with its standard output joined to a pipe and hands that output back a
 * line at a time. The constructor makes the pipe and starts the child, read_line polls the pipe
 * into pending_ and cuts lines from it, and wait gives the exit code. When the pipe or the start
 * fails, process_ stays null; started() shows this and wait() then answers STILL_ACTIVE at once.
 */
#include "child_process.h"

#include <algorithm>

#include "scratch.h"
#include "win32/command_line.h"

namespace win32_test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!CreatePipe(&output_, &write_end, &inherit, 0)) return;
    // The child inherits handles marked inheritable, so the read end is unmarked and stays with
    // the parent.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // CreateProcessW may write into its command line, hence a mutable string of our own.
    std::wstring line = wide(platform::win32::command_line(program, args).value_or(program));
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        process_ = pi.hProcess;
        CloseHandle(pi.hThread);
    }
    // With a write end still open here the pipe would never break, and read_line could not notice
    // the child's end.
    CloseHandle(write_end);
}

ChildProcess::~ChildProcess() {
    if (process_) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
        }
        CloseHandle(process_);
    }
    if (output_) CloseHandle(output_);
}

std::string ChildProcess::read_line(int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    for (;;) {
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // ReadFile on an empty pipe would block past the deadline, so it is called just when bytes
        // are waiting.
        DWORD available = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return {};  // ended
        if (available) {
            char buf[512];
            DWORD n = 0;
            if (!ReadFile(output_, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) return {};
            pending_.append(buf, n);
            continue;
        }
        if (GetTickCount64() >= deadline) return {};
        Sleep(10);
    }
}

DWORD ChildProcess::wait(int timeout_ms) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace win32_test
