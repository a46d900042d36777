/*
 * Finds the user's base folders, creates folder chains and reads files whole for the Linux code.
 * The readers report failure as nullopt, never as partial content. errno_text() reads the current
 * errno, so it belongs right after the failed call.
 */
#include "linux/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace platform::linux {

namespace {

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

}  // namespace

std::string config_home() { return env_or("XDG_CONFIG_HOME", home_dir() + "/.config"); }
std::string data_home() { return env_or("XDG_DATA_HOME", home_dir() + "/.local/share"); }

bool make_dirs(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    // Starting at 1 skips the leading slash: "/a/b" creates "/a", then "/a/b".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes from a plain file of that name, hence this last check.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto out = read_fd(fd);
    ::close(fd);
    return out;
}

// Starts at the descriptor's current offset and leaves it open for its owner.
std::optional<std::string> read_fd(int fd) {
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace platform::linux
