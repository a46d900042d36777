// Private folders and new files for downloaded programs on Linux.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "linux/file_util.h"
#include "platform.h"

namespace platform {

namespace {

// Closes on every path out.
struct Fd {
    // -1 or any negative value means nothing to close. The struct owns the descriptor, so a copy
    // would close it twice.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// mkdtemp overwrites the six X in `pattern` itself, which therefore holds the finished path on
// success. An empty result means failure, with the reason in `error`.
std::string make_private_temp_dir(const std::string& prefix, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp makes a new folder with mode 0700 or fails: a name someone
    // planted beforehand is never taken.
    if (!::mkdtemp(pattern.data())) {
        error = "无法在临时文件夹里建立下载目录（" + linux::errno_text() + "）";
        return {};
    }
    return pattern;
}

// O_EXCL refuses a name that already exists, even a dangling link. The caller owns the returned
// descriptor; `error` is set only on failure.
int create_new_file(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) error = "无法建立文件 " + path + "（" + linux::errno_text() + "）";
    return fd;
}

bool write_whole(int fd, std::string_view bytes) { return write_log(fd, bytes); }

// close() can be the first call to report a failed write, so its result counts.
bool close_file(int fd) { return fd >= 0 && ::close(fd) == 0; }

bool read_in_pieces(const std::string& path, std::size_t piece, const std::function<void(std::string_view)>& fn) {
    Fd in{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    // Checked on the open descriptor, so the test and the reads concern the same file. A zero
    // `piece` would make read() return 0 and look like the end of the file.
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || piece == 0) return false;
    std::vector<char> buffer(piece);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // The view points into `buffer`, which the next read overwrites: `fn` must copy what it
        // keeps. Pieces may be short, and some may have been delivered before a false return.
        fn(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

bool make_executable(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    return f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(f.fd, 0700) == 0;
}

}  // namespace platform
