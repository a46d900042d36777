#pragma once
// Driving a scan worker in tests: a pacer that never waits and hands each
// sleep to the test (which may change the scene there, or stop), and a
// record of everything the worker emits, in order.

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scan/scan_worker.h"

namespace scan_test {

struct Recording;

// Virtual time: each sleep is noted in `rec` (when set), moves the clock and
// returns at once.
class ScriptedPacer : public scan::ScanPacer {
public:
    Recording* rec = nullptr;
    // Runs at each sleep, after the clock has moved.
    std::function<void(double seconds)> on_sleep;

    double now() const override { return clock_; }
    void sleep(double seconds, const scan::ScanControl& control) override;

private:
    double clock_ = 0.0;
};

struct Answer {
    std::string text;
    double seconds = 0.0;
    scan::AnswerOrigin origin;
};

struct State {
    std::string text, colour;
    double at = 0.0;  // on the pacer's clock
};

// What a worker emitted. `log` keeps the order across kinds: "prepare",
// "after", "state:…", "detail:…", "ocr:…", "delta:…", "answer:…",
// "failed:…" and "sleep:<seconds>".
struct Recording {
    std::vector<std::string> log;
    std::vector<State> states;
    std::vector<std::string> details, ocr_texts, deltas, failures;
    std::vector<Answer> answers;
    bool loop_returned = false;

    std::vector<std::string> state_texts() const;
    // The log from entry `from` on, without the entries of these kinds.
    std::vector<std::string> without(std::initializer_list<const char*> kinds, size_t from = 0) const;
};

// Connects every signal of `worker` to `rec`. With a `context`, deliveries
// are queued to its thread; without, they run on the emitting thread.
void record(scan::ScanWorker& worker, Recording& rec, const scan::ScanPacer* clock = nullptr,
            QObject* context = nullptr);

// A screen that never changes (white) and an engine that always reads
// `text` off it.
scan::ScanSources still_screen(const std::string& text, double confidence);

// The colour each state text must come with.
const std::map<std::string, std::string>& state_colours();

}  // namespace scan_test
