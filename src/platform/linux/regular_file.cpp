#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform.h"

namespace platform {

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // Looked at before opening: opening a terminal, a FIFO or a device can
    // block, or act on the device.
    struct stat named {};
    if (path.empty() || ::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size < 0 ||
        static_cast<std::size_t>(named.st_size) > max_bytes)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    // The name may have been pointed elsewhere between the two looks.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        return std::nullopt;
    }
    // Read until the end, or one byte past the bound: a file that grew
    // since it was looked at is refused too.
    const std::size_t limit = max_bytes + 1;
    std::string out(std::min(limit, static_cast<std::size_t>(named.st_size) + 1), '\0');
    std::size_t done = 0;
    bool failed = false;
    for (;;) {
        if (done == out.size()) {
            if (out.size() == limit) break;
            out.resize(std::min(limit, out.size() * 2));
        }
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed || done > max_bytes) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace platform
