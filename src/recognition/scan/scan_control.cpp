/*
 * Passes orders and answers between the window and the scan worker through atomic flags, a
 * configuration snapshot and numbered capture tickets. Sleeps and ticket waits share one mutex and
 * one condition variable, so a stop or an acknowledgement wakes them all and each rechecks its own
 * condition. Captures have a separate mutex, held while a picture is taken.
 */
#include "scan/scan_control.h"

#include <algorithm>
#include <utility>

namespace scan {

ScanControl::ScanControl(Json cfg) : cfg_(std::make_shared<const Json>(std::move(cfg))) {}

void ScanControl::abandon() {
    // Set before stop(), so a thread woken by the stop already sees the run as abandoned.
    abandoned_.store(true);
    stop();
}

void ScanControl::stop() {
    {
        // Under the lock, so a sleeper between its check and its wait
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mu_);
        running_.store(false);
        // Runs with mu_ held: a waker that calls back into a method taking this lock would
        // deadlock.
        if (waker_) waker_();
    }
    wake_.notify_all();
}

void ScanControl::set_waker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mu_);
    waker_ = std::move(waker);
}

void ScanControl::set_config(Json cfg) {
    auto snapshot = std::make_shared<const Json>(std::move(cfg));
    std::lock_guard<std::mutex> lock(mu_);
    cfg_.swap(snapshot);
    // The old record is released outside the lock, by `snapshot`.
}

std::shared_ptr<const Json> ScanControl::config() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cfg_;
}

bool ScanControl::wait_for(double seconds) const {
    std::unique_lock<std::mutex> lock(mu_);
    if (!(seconds > 0)) return running_.load();  // also NaN
    // A day at most, so an absurd interval cannot overflow the clock's ticks.
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 86400.0)));
    return !wake_.wait_for(lock, span, [this] { return !running_.load(); });
}

quint64 ScanControl::request_capture() {
    std::lock_guard<std::mutex> lock(mu_);
    return ++capture_ticket_;
}

void ScanControl::acknowledge_capture(quint64 ticket) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Never moves backwards: a late answer to ticket 3 leaves an acknowledged 4 in place.
        capture_acked_ = std::max(capture_acked_, ticket);
    }
    wake_.notify_all();
}

bool ScanControl::wait_capture_ack(quint64 ticket, double seconds) const {
    std::unique_lock<std::mutex> lock(mu_);
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, 60.0)));
    wake_.wait_for(lock, span, [&] { return !running_.load() || capture_acked_ >= ticket; });
    // A stop also ends the wait, so the flag is tested again: even an answered ticket gives false
    // once the run is stopped.
    return running_.load() && capture_acked_ >= ticket;
}

void ScanControl::set_own_windows(std::vector<platform::WindowId> ids) {
    std::lock_guard<std::mutex> lock(mu_);
    own_windows_.swap(ids);
}

std::vector<platform::WindowId> ScanControl::own_windows() const {
    std::lock_guard<std::mutex> lock(mu_);
    return own_windows_;
}

void ScanControl::hold_captures(bool on) {
    std::lock_guard<std::mutex> lock(capture_mu_);
    held_.store(on);
}

bool ScanControl::capture_unless_held(const std::function<void()>& capture) {
    std::lock_guard<std::mutex> lock(capture_mu_);
    if (held_.load()) return false;
    // Runs with capture_mu_ held, so the callback must not call hold_captures() or this method;
    // the mutex is not recursive.
    capture();
    return true;
}

double SteadyPacer::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SteadyPacer::sleep(double seconds, const ScanControl& control) { control.wait_for(seconds); }

}  // namespace scan
