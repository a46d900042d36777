// Folders on Windows: the known-folder API for the user's folders, the
// module file for the program's own path.

#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform.h"
#include "win32/owner_only.h"
#include "win32/wide.h"

namespace platform {

namespace {

std::string known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = win32::narrow(path);
    CoTaskMemFree(path);
    return out;
}

// The long form of a file's real path, without the \\?\ the system puts before it.
std::wstring final_path(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n >= out.size()) {
        out.resize(n + 1);
        n = GetFinalPathNameByHandleW(file, out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + out.substr(8);
    if (out.rfind(L"\\\\?\\", 0) == 0) return out.substr(4);
    return out;
}

}  // namespace

std::string exe_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);  // cut short: ask again with more room
    }
    return win32::narrow(final_path(buf));
}

std::string home_dir() {
    if (std::string v = win32::env(L"USERPROFILE"); !v.empty()) return v;
    return known_folder(FOLDERID_Profile);
}

std::string roaming_data_dir() {
    if (std::string v = win32::env(L"APPDATA"); !v.empty()) return v;
    return known_folder(FOLDERID_RoamingAppData);
}

std::string private_runtime_dir() {
    // Inside the user's own temporary folder, and the user's alone like a
    // 0700 folder (what it holds inherits that).
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring dir(tmp, n);
    if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
    dir += L"solvara";
    win32::OwnerOnly owner_only;
    if (!CreateDirectoryW(dir.c_str(), owner_only.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
    // A link or a file in its place is not ours to use.
    const DWORD attrs = GetFileAttributesW(dir.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
        (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    return win32::narrow(dir);
}

}  // namespace platform
