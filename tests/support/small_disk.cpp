/*
 * Mounts a tmpfs of a fixed size on a temporary folder and uses one filler file to take up its
 * space. fill grows that file, and release deletes it to give the space back.
 */
#include "small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace test_support {

namespace {

QString filler(const QString& dir) { return dir + "/.filler"; }

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
    if (!dir_.isValid()) {
        why_ = "no temporary folder for the small disk";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                options.c_str()) != 0) {
        why_ = std::string("cannot mount a small tmpfs here (needs root or CAP_SYS_ADMIN): ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH lets the unmount go through while files there are still open.
    if (mounted_) ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
}

void SmallDisk::fill(std::size_t room) {
    // O_APPEND lets a second fill add to the filler instead of overwriting it.
    const int fd = ::open(filler(path()).toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    auto free_bytes = [this] {
        struct statvfs st {};
        return ::statvfs(path().toLocal8Bit().constData(), &st) == 0 ? std::size_t(st.f_bavail) * st.f_frsize : 0;
    };
    // Whole blocks while they go, then the last block byte by byte.
    const std::vector<char> block(4096, 'x');
    // Can end below room by less than a block: with 8192 bytes free and room 5000, one write
    // leaves 4096. A failed statvfs counts as 0 free and ends the loop.
    while (free_bytes() > room && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (room == 0)
        while (::write(fd, block.data(), 1) > 0) {
        }
    ::close(fd);
}

void SmallDisk::release() { ::unlink(filler(path()).toLocal8Bit().constData()); }

}  // namespace test_support
