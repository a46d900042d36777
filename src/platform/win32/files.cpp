// Whole-or-nothing writes of the program's files on Windows: a temporary file
// beside the target, every write checked, flushed to the disk
// (FlushFileBuffers), its size compared, and only then put in the target's
// place. A full disk or a crash leaves the old file, never a cut one.

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "platform.h"
#include "win32/owner_only.h"
#include "win32/wide.h"

namespace platform {

namespace {

// What went wrong as the user reads it, then the system's own words.
std::string describe(DWORD error) {
    const char* meaning = nullptr;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: meaning = "磁盘空间不足"; break;
    case ERROR_NOT_ENOUGH_QUOTA: meaning = "磁盘配额已用完"; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: meaning = "没有写入权限"; break;
    case ERROR_WRITE_PROTECT: meaning = "磁盘是只读的"; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: meaning = "所在的文件夹不存在"; break;
    case ERROR_DIRECTORY: meaning = "那里是一个同名的文件夹"; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: meaning = "同名的文件已经存在"; break;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE: meaning = "磁盘读写出错"; break;
    default: break;
    }
    const std::string system = win32::system_text(error);
    return meaning ? std::string(meaning) + "（" + system + "）" : system;
}

Result failed(DWORD error) { return {false, describe(error)}; }

// Every byte or an error; a write that makes no progress counts as a full disk.
DWORD write_all(HANDLE file, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file, data.data() + done, chunk, &n, nullptr)) return GetLastError();
        if (n == 0) return ERROR_DISK_FULL;
        done += n;
    }
    return ERROR_SUCCESS;
}

bool is_folder(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// A new name beside `path` that nobody has, opened for writing.
HANDLE open_temporary(const std::wstring& path, FileAccess access, std::wstring& name) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    win32::OwnerOnly owner_only;
    SECURITY_ATTRIBUTES* security = access == FileAccess::Private ? owner_only.attributes() : nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + L".";
        for (int i = 0; i < 6; ++i) name += kLetters[rng() % (sizeof kLetters / sizeof kLetters[0] - 1)];
        name += L".tmp";
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Puts the finished temporary file at `path`. A shared file replacing
// another takes over its access list and attributes (ReplaceFileW); without
// `replace` the move fails where a file is, so two writers never meet.
DWORD put_in_place(const std::wstring& temporary, const std::wstring& path, FileAccess access, bool replace) {
    if (replace && access == FileAccess::Shared && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return ERROR_SUCCESS;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(temporary.c_str(), path.c_str(), flags) ? ERROR_SUCCESS : GetLastError();
}

}  // namespace

Result write_file_atomic(const std::string& path, std::string_view bytes, FileAccess access, bool replace) {
    const std::wstring target = win32::widen(path);
    if (target.empty()) return failed(ERROR_INVALID_NAME);
    if (is_folder(target)) return failed(ERROR_DIRECTORY);
    std::wstring temporary;
    HANDLE file = open_temporary(target, access, temporary);
    if (file == INVALID_HANDLE_VALUE) return failed(GetLastError());

    DWORD error = write_all(file, bytes);
    if (!error && !FlushFileBuffers(file)) error = GetLastError();
    LARGE_INTEGER size{};
    if (!error && !GetFileSizeEx(file, &size)) error = GetLastError();
    if (!CloseHandle(file) && !error) error = GetLastError();
    if (!error && static_cast<unsigned long long>(size.QuadPart) != bytes.size()) {
        DeleteFileW(temporary.c_str());
        return {false, "写到磁盘上的大小不对（应为 " + std::to_string(bytes.size()) + " 字节，实为 " +
                           std::to_string(size.QuadPart) + " 字节）"};
    }
    if (!error) error = put_in_place(temporary, target, access, replace);
    if (error) {
        DeleteFileW(temporary.c_str());
        return failed(error);
    }
    return {true, "ok"};
}

Result append_file(const std::string& path, std::string_view bytes, FileAccess access) {
    const std::wstring name = win32::widen(path);
    win32::OwnerOnly owner_only;
    SECURITY_ATTRIBUTES* security = access == FileAccess::Private ? owner_only.attributes() : nullptr;
    // Append-only access: every write lands at the end, also beside other writers.
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              security, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(GetLastError());
    LARGE_INTEGER before{};
    DWORD error = GetFileSizeEx(file, &before) ? ERROR_SUCCESS : GetLastError();
    if (!error) error = write_all(file, bytes);
    CloseHandle(file);
    if (error && before.QuadPart >= 0) {
        // Half a record would glue the next one onto it: take it back.
        HANDLE cut = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (cut != INVALID_HANDLE_VALUE) {
            if (SetFilePointerEx(cut, before, nullptr, FILE_BEGIN)) SetEndOfFile(cut);
            CloseHandle(cut);
        }
    }
    return error ? failed(error) : Result{true, "ok"};
}

}  // namespace platform
