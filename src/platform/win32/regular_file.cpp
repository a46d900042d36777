#include <windows.h>

#include <algorithm>

#include "platform.h"
#include "win32/wide.h"

namespace platform {

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    if (path.empty()) return std::nullopt;
    const std::wstring name = win32::widen(path);
    // Looked at before opening: a folder or a device name (CON, COM1, a
    // pipe) is never opened.
    WIN32_FILE_ATTRIBUTE_DATA named{};
    if (!GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &named) ||
        (named.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return std::nullopt;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    // What was opened is what counts: a file on a disk, no folder.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        CloseHandle(file);
        return std::nullopt;
    }
    // Read until the end, or one byte past the bound: a file that grew
    // since it was looked at is refused too.
    const std::size_t limit = max_bytes + 1;
    std::string out(std::min(limit, static_cast<std::size_t>(size.QuadPart) + 1), '\0');
    std::size_t done = 0;
    bool failed = false;
    for (;;) {
        if (done == out.size()) {
            if (out.size() == limit) break;
            out.resize(std::min(limit, out.size() * 2));
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        if (!ReadFile(file, out.data() + done, want, &n, nullptr)) {
            failed = true;
            break;
        }
        if (n == 0) break;
        done += n;
    }
    CloseHandle(file);
    if (failed || done > max_bytes) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace platform
