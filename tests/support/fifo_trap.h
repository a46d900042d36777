#pragma once
// A FIFO nobody writes to: opening it for reading waits for a writer, for
// ever. So that a test of code that should never open it fails instead of
// hanging, the trap comes as a writer once `grace_ms` have passed and closes
// at once, which frees a reader stuck on it; sprung() then says so.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace test_support {

class FifoTrap {
public:
    explicit FifoTrap(const QString& path, int grace_ms = 1500);
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    QString path() const { return path_; }
    bool made() const { return made_; }
    // Whether a reader had opened it before the trap was disarmed.
    bool sprung() const { return sprung_.load(); }
    // Stops watching; later readers are not freed.
    void disarm();

private:
    QString path_;
    bool made_ = false;
    std::atomic<bool> sprung_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::thread watcher_;
};

}  // namespace test_support
