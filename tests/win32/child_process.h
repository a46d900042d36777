#pragma once
// A helper program run as a process of its own, its standard output read
// line by line.

#include <windows.h>

#include <string>
#include <vector>

namespace win32_test {

class ChildProcess final {
public:
    // Arguments are quoted for the child as needed.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // ends the child when still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    // One line of its output without the line break; empty at its end or
    // after `timeout_ms`.
    std::string read_line(int timeout_ms);
    // Its exit code, or STILL_ACTIVE when it did not end within `timeout_ms`.
    DWORD wait(int timeout_ms);

private:
    HANDLE process_ = nullptr;
    HANDLE output_ = nullptr;
    std::string pending_;
};

}  // namespace win32_test
