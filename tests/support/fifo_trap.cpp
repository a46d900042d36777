/*
 * Makes a FIFO and starts a thread that, after the grace time, tries every 20 ms to open it for
 * writing until disarm stops it. mutex_ and wake_ guard disarmed_, so disarming cuts either wait
 * short.
 */
#include "fifo_trap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <chrono>

namespace test_support {

FifoTrap::FifoTrap(const QString& path, int grace_ms) : path_(path) {
    const QByteArray name = QFile::encodeName(path);
    made_ = ::mkfifo(name.constData(), 0600) == 0;
    if (!made_) return;
    watcher_ = std::thread([this, name, grace_ms] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(grace_ms), [this] { return disarmed_; })) return;
        // A non-blocking open for writing succeeds only while a reader has it open.
        while (!disarmed_) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                sprung_ = true;
                ::close(fd);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return disarmed_; });
        }
    });
}

void FifoTrap::disarm() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disarmed_ = true;
    }
    wake_.notify_all();
    // joinable is false when mkfifo failed or disarm already ran, so the destructor can call it
    // again.
    if (watcher_.joinable()) watcher_.join();
}

FifoTrap::~FifoTrap() {
    disarm();
    // A path that existed beforehand made mkfifo fail and is left in place.
    if (made_) ::unlink(QFile::encodeName(path_).constData());
}

}  // namespace test_support
