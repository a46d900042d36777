// Private folders and new files for downloaded programs on Windows: the
// user's alone by their access list, opened without following a link.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cwchar>
#include <vector>

#include "platform.h"
#include "win32/owner_only.h"
#include "win32/wide.h"

namespace platform {

namespace {

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// A plain file on a disk: no folder, no link, no device.
bool regular(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

Handle open_existing(const std::string& path) {
    return Handle{CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
}

}  // namespace

std::string make_private_temp_dir(const std::string& prefix, std::string& error) {
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH) {
        error = "找不到临时文件夹（" + win32::system_text(GetLastError()) + "）";
        return {};
    }
    std::wstring base(tmp, n);
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    base += win32::widen(prefix);
    win32::OwnerOnly owner_only;
    // The name need not be hard to guess: a name taken by anyone is skipped.
    const unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t tail[32];
        swprintf(tail, 32, L"%llx", seed + attempt * 0x9e3779b97f4a7c15ULL);
        const std::wstring dir = base + tail;
        // A folder that exists already, whoever made it, is never taken.
        if (CreateDirectoryW(dir.c_str(), owner_only.attributes())) return win32::narrow(dir);
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    error = "无法在临时文件夹里建立下载目录（" + win32::system_text(GetLastError()) + "）";
    return {};
}

int create_new_file(const std::string& path, std::string& error) {
    win32::OwnerOnly owner_only;
    const HANDLE h = CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, owner_only.attributes(), CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "无法建立文件 " + path + "（" + win32::system_text(GetLastError()) + "）";
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        error = "无法建立文件 " + path;
    }
    return fd;
}

bool write_whole(int fd, std::string_view bytes) { return write_log(fd, bytes); }

bool close_file(int fd) { return fd >= 0 && _close(fd) == 0; }

bool read_in_pieces(const std::string& path, std::size_t piece, const std::function<void(std::string_view)>& fn) {
    Handle in = open_existing(path);
    if (in.h == INVALID_HANDLE_VALUE || !regular(in.h) || piece == 0) return false;
    std::vector<char> buffer(piece);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        if (got == 0) return true;
        fn(std::string_view(buffer.data(), got));
    }
}

bool make_executable(const std::string& path) {
    // Windows runs a file by its name; it only has to be a plain file.
    Handle f = open_existing(path);
    return f.h != INVALID_HANDLE_VALUE && regular(f.h);
}

}  // namespace platform
