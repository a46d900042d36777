// Costs of an unchanged scan cycle on a private Xvfb (started here, with
// openbox): the 64 x 40 signature alone and the whole fingerprint (the
// signature and the 8 x 8 blocks) of a 900 x 420 capture (the question
// window) and of a 1600 x 1000 one (the whole screen), and a whole
// unchanged cycle (capture + fingerprint + compare) for these two regions
// and for a covered window. The X server's own work is not in the CPU
// figures.

#include <benchmark/benchmark.h>

#include <optional>
#include <utility>

#include "bench_desktop.h"
#include "capture/capture.h"
#include "scan/change_signature.h"

namespace {

// One X server for the whole run, with a question window (partly covered).
BenchDesktop& desktop() {
    static BenchDesktop d({"--size", "900x420", "--pos", "100,100", "--bg", "#f0f0f0", "题目",
                           "1. 下列关于光合作用的说法，正确的是哪一项？ A. 只在白天进行 B. 吸收二氧化碳 "
                           "C. 不需要光 D. 只发生在根部"},
                          {"--size", "300x200", "--pos", "800,400", "--bg", "#28a050", "cover", ""});
    return d;
}

// The region of the arguments (width, height): the smaller one is the
// question window, the larger the whole screen.
QImage grab_region(capture::ScreenGrabber& grabber, const benchmark::State& state) {
    const bool screen = state.range(0) >= 1600;
    return grabber.grab(screen ? 0 : 100, screen ? 0 : 100, static_cast<int>(state.range(0)),
                        static_cast<int>(state.range(1)));
}

void BM_Signature(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    capture::ScreenGrabber grabber;
    const QImage frame = grab_region(grabber, state);
    if (frame.isNull()) return state.SkipWithError("no capture");
    for (auto _ : state) benchmark::DoNotOptimize(scan::change_signature(frame));
}
BENCHMARK(BM_Signature)->Args({900, 420})->Args({1600, 1000})->Unit(benchmark::kMicrosecond);

void BM_Fingerprint(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    capture::ScreenGrabber grabber;
    const QImage frame = grab_region(grabber, state);
    if (frame.isNull()) return state.SkipWithError("no capture");
    for (auto _ : state) benchmark::DoNotOptimize(scan::fingerprint(frame));
}
BENCHMARK(BM_Fingerprint)->Args({900, 420})->Args({1600, 1000})->Unit(benchmark::kMicrosecond);

void BM_UnchangedCycle_Region(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    capture::ScreenGrabber grabber;
    std::optional<scan::Fingerprint> last;
    int changed = 0;
    for (auto _ : state) {
        const QImage frame = grab_region(grabber, state);
        scan::Fingerprint seen = scan::fingerprint(frame);
        if (last && !scan::same_capture(*last, seen)) ++changed;
        last = std::move(seen);
    }
    if (changed) state.SkipWithError("the picture changed");
}
BENCHMARK(BM_UnchangedCycle_Region)->Args({900, 420})->Args({1600, 1000})->Unit(benchmark::kMillisecond);

void BM_UnchangedCycle_Window(benchmark::State& state) {
    if (!desktop().x.ok() || !desktop().id) return state.SkipWithError("no window");
    std::optional<scan::Fingerprint> last;
    for (auto _ : state) {
        const QImage frame = capture::capture(desktop().id);
        if (frame.isNull()) return state.SkipWithError("window not captured");
        scan::Fingerprint seen = scan::fingerprint(frame);
        benchmark::DoNotOptimize(last && scan::same_capture(*last, seen));
        last = std::move(seen);
    }
}
BENCHMARK(BM_UnchangedCycle_Window)->Unit(benchmark::kMillisecond);

}  // namespace
