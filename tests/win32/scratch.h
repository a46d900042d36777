#pragma once
// Test fixtures of the Win32 tests: a private folder per test, environment
// variables set for one test, paths of the helper programs.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace win32_test {

// A new empty folder under the temporary folder, removed with what it holds.
class ScratchDir final {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Sets (or with nullopt removes) a variable until the end of the scope.
class EnvVar final {
public:
    EnvVar(const wchar_t* name, const std::optional<std::string>& value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// A program built beside the running test program.
std::string helper_path(const std::string& exe_name);

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& wide);

bool exists(const std::string& path);
std::string read_all(const std::string& path);
void write_all(const std::string& path, const std::string& bytes);
// Names of the entries of a folder, without "." and "..".
std::vector<std::string> entries(const std::string& folder);

// True under Wine, where a few Windows facilities are known to fall short.
bool under_wine();

}  // namespace win32_test
