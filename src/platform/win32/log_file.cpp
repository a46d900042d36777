// The crash log's descriptor on Windows: a C runtime descriptor over an
// append-only handle.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform.h"
#include "win32/owner_only.h"
#include "win32/wide.h"

namespace platform {

int open_log(const std::string& path) {
    if (path.empty()) return -1;
    win32::OwnerOnly owner_only;
    // Append-only access: each write lands at the end, also beside another
    // process writing the same log.
    HANDLE h = CreateFileW(win32::widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, owner_only.attributes(),
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return -1;
    }
    if (!made) make_private(path);  // a log left open to others by an older build
    return fd;
}

bool write_log(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        const int n = _write(fd, bytes.data() + done, chunk);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void close_log(int fd) {
    if (fd >= 0) _close(fd);
}

bool redirect_std_streams(int fd) {
    if (_dup2(fd, _fileno(stdout)) != 0 || _dup2(fd, _fileno(stderr)) != 0) return false;
    // What writes to the system's handles directly (a console program, a
    // library) lands there too.
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    SetStdHandle(STD_OUTPUT_HANDLE, h);
    SetStdHandle(STD_ERROR_HANDLE, h);
    return true;
}

}  // namespace platform
