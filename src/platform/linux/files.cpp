// Whole-or-nothing writes of the program's files. Small writes are checked
// one by one and the file is flushed to the disk before it takes the old
// one's place: a full disk or a crash leaves the old file, never an empty or
// a cut one.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "platform.h"

namespace platform {

namespace {

// What went wrong as the user reads it, then the system's own words.
std::string describe(int error) {
    const char* meaning = nullptr;
    switch (error) {
    case ENOSPC: meaning = "磁盘空间不足"; break;
    case EDQUOT: meaning = "磁盘配额已用完"; break;
    case EACCES:
    case EPERM: meaning = "没有写入权限"; break;
    case EROFS: meaning = "磁盘是只读的"; break;
    case ENOENT:
    case ENOTDIR: meaning = "所在的文件夹不存在"; break;
    case EISDIR: meaning = "那里是一个同名的文件夹"; break;
    case EEXIST: meaning = "同名的文件已经存在"; break;
    case EIO: meaning = "磁盘读写出错"; break;
    default: break;
    }
    const std::string system = std::strerror(error);
    return meaning ? std::string(meaning) + "（" + system + "）" : system;
}

Result failed(int error) { return {false, describe(error)}; }

// Every byte or an error; a write that makes no progress counts as a full disk.
int write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A symbolic link stays where it is; its file gets the new content.
std::string file_behind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    std::free(real);
    return out;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new name beside `path` that nobody has, opened for writing.
int open_temporary(const std::string& path, mode_t mode, std::string& name) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = path + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Puts the finished temporary file at `path`; without `replace` only where
// no file is (the kernel checks, so two writers never meet in one file).
int put_in_place(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) return ::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a second name, then drop the first.
    if (::link(temporary.c_str(), path.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
}

// The rename itself reaches the disk with its folder.
void sync_folder(const std::string& path) {
    const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

}  // namespace

Result write_file_atomic(const std::string& path, std::string_view bytes, FileAccess access, bool replace) {
    const std::string target = file_behind(path);
    struct stat old {};
    const bool had_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Shared files take the user's usual mode (the mask applies) or keep the old one.
    const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
    std::string temporary;
    const int fd = open_temporary(target, mode, temporary);
    if (fd < 0) return failed(errno);

    int error = 0;
    if (access == FileAccess::Shared && had_old && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    if (!error) error = write_all(fd, bytes);
    if (!error && ::fsync(fd) != 0) error = errno;
    struct stat written {};
    if (!error && ::fstat(fd, &written) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && written.st_size != static_cast<off_t>(bytes.size())) {
        ::unlink(temporary.c_str());
        return {false, "写到磁盘上的大小不对（应为 " + std::to_string(bytes.size()) + " 字节，实为 " +
                           std::to_string(written.st_size) + " 字节）"};
    }
    if (!error) error = put_in_place(temporary, target, replace);
    if (error) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    sync_folder(target);
    return {true, "ok"};
}

Result append_file(const std::string& path, std::string_view bytes, FileAccess access) {
    const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return failed(errno);
    struct stat before {};
    int error = ::fstat(fd, &before) == 0 ? 0 : errno;
    if (!error) {
        error = write_all(fd, bytes);
        // Half a record would glue the next one onto it: take it back.
        if (error && ::ftruncate(fd, before.st_size) != 0) error = errno;
    }
    if (::close(fd) != 0 && !error) error = errno;
    return error ? failed(error) : Result{true, "ok"};
}

bool make_private(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) == 0) return true;
    return ::chmod(path.c_str(), st.st_mode & 0700) == 0;
}

}  // namespace platform
