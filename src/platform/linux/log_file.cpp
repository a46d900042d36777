// The crash log's descriptor on Linux.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace platform {

// Opens, fills and closes a log through a bare descriptor and keeps no state here: the caller
// holds the fd from open_log and passes it to the other calls.
int open_log(const std::string& path) {
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) make_private(path);  // a log left readable by an older build
    return fd;
}

bool write_log(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that interrupts the write before any byte went out costs nothing: the same
        // remainder is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void close_log(int fd) {
    if (fd >= 0) ::close(fd);
}

bool redirect_std_streams(int fd) {
    return ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
}

}  // namespace platform
