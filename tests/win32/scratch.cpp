/*
 * Gives tests throwaway state on Windows: folders that go with their object, variables put back at
 * scope end, and small file helpers. Paths come in as UTF-8 and pass through wide() right before a
 * system call; utf8() is the way back. A file that cannot be opened reads as empty and is silently
 * not written, so a test that cares has to ask exists().
 */
#include "scratch.h"

#include <cstdio>
#include <random>

namespace win32_test {

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    // This call only measures. As the length is given explicitly, n counts no terminator: the two
    // bytes of "é" give n = 1. A length of 0 would be an error, hence the early return.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// Works depth first, because RemoveDirectoryW only takes an empty folder.
void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Following "." would recurse without end and ".." would climb into the parent. In a
            // do-while, continue still runs FindNextFileW.
            if (name == L"." || name == L"..") continue;
            const std::wstring full = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

ScratchDir::ScratchDir() {
    wchar_t tmp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tmp);
    std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        const std::wstring candidate = std::wstring(tmp) + L"solvara-test-" + std::to_wstring(rng() % 1000000000);
        // Fails on a name that already exists, so success means the folder is new; a clash just
        // draws another number.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = utf8(candidate);
            return;
        }
    }
}

ScratchDir::~ScratchDir() { remove_tree(wide(path_)); }

EnvVar::EnvVar(const wchar_t* name, const std::optional<std::string>& value) : name_(name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // n is 0 for an unset variable, so old_ stays without a value and the destructor removes the
    // variable again.
    if (n > 0 && n < 32768) old_ = std::wstring(buf, n);
    if (value)
        SetEnvironmentVariableW(name, wide(*value).c_str());
    else
        SetEnvironmentVariableW(name, nullptr);
}

EnvVar::~EnvVar() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

std::string helper_path(const std::string& exe_name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    // Keeps the last separator: "C:\b\t.exe" is cut to "C:\b\". Without any separator, npos + 1
    // wraps to 0 and leaves an empty string.
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return utf8(dir) + exe_name;
}

bool exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string read_all(const std::string& path) {
    std::string out;
    if (FILE* f = _wfopen(wide(path).c_str(), L"rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

void write_all(const std::string& path, const std::string& bytes) {
    if (FILE* f = _wfopen(wide(path).c_str(), L"wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((wide(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") out.push_back(utf8(name));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return out;
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's own ntdll exports this function; the one of Windows does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace win32_test
