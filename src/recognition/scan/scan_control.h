#pragma once
// How the window drives a running scan: three flags and the configuration
// record, shared by the window and the worker. The window keeps this rather
// than the worker, which deletes itself once its loop has returned.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <vector>

#include <QtGlobal>

#include "json/json.h"
#include "platform.h"

namespace scan {

class ScanControl final {
public:
    explicit ScanControl(Json cfg);

    // The loop ends at its next check; a sleep under way ends at once, while
    // the cycle under way (its model request too) finishes.
    void stop();
    bool running() const { return running_.load(); }

    // A stop for the end of the program: a model request under way is cut
    // off too, so the worker never outlives the process's last moments.
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

    void set_paused(bool on) { paused_.store(on); }
    bool paused() const { return paused_.load(); }

    // One cycle that ignores the pause and the change test ("立即识别").
    void request_once() { force_once_.store(true); }
    bool force_once() const { return force_once_.load(); }
    void clear_force_once() { force_once_.store(false); }

    // The worker reads a snapshot at each use; a new record replaces it as
    // a whole, so no reader ever sees one half-written.
    void set_config(Json cfg);
    std::shared_ptr<const Json> config() const;

    // Waits `seconds`; returns early, false, when stopped.
    bool wait_for(double seconds) const;

    // Called by stop() (under the lock: once set_waker({}) has returned it
    // runs no more), so a wait of the worker's own ends at once too.
    void set_waker(std::function<void()> waker);

    // The hand-over before each capture: the worker takes a ticket and asks
    // the window to hide what may cover the target; the window answers
    // with the ticket once it has. An answer to an older ticket never
    // counts for a newer one.
    quint64 request_capture();
    void acknowledge_capture(quint64 ticket);
    // True once `ticket` is answered; false after `seconds` without an
    // answer, or as soon as the run is stopped.
    bool wait_capture_ack(quint64 ticket, double seconds) const;

    // The program's own top-level windows, left out of every picture; the
    // window hands them over before each capture.
    void set_own_windows(std::vector<platform::WindowId> ids);
    std::vector<platform::WindowId> own_windows() const;

    // While held (the user is correcting an answer) no picture is taken.
    // Holding waits for a capture under way to end, so once it returns
    // nothing shown from then on can reach a picture.
    void hold_captures(bool on);
    bool captures_held() const { return held_.load(); }
    // Runs `capture` unless captures are held; false when they are.
    bool capture_unless_held(const std::function<void()>& capture);

private:
    std::atomic<bool> running_{true};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> force_once_{false};
    std::atomic<bool> held_{false};
    std::mutex capture_mu_;  // held through each capture

    mutable std::mutex mu_;
    mutable std::condition_variable wake_;
    std::shared_ptr<const Json> cfg_;  // guarded by mu_
    quint64 capture_ticket_ = 0;       // guarded by mu_
    quint64 capture_acked_ = 0;        // guarded by mu_
    std::vector<platform::WindowId> own_windows_;  // guarded by mu_
    std::function<void()> waker_;                  // guarded by mu_
};

// The sleeps of the loop and the clock they run on. Tests put in one that
// does not wait.
class ScanPacer {
public:
    virtual ~ScanPacer() = default;
    // Seconds on this pacer's clock (any origin).
    virtual double now() const = 0;
    // Waits `seconds`, or less when `control` is stopped meanwhile.
    virtual void sleep(double seconds, const ScanControl& control) = 0;
    // A clock of real time: waits may then also end on drawing in the target.
    virtual bool real_time() const { return false; }
};

// Real time: sleeps that a stop cuts short.
class SteadyPacer final : public ScanPacer {
public:
    double now() const override;
    void sleep(double seconds, const ScanControl& control) override;
    bool real_time() const override { return true; }
};

}  // namespace scan
