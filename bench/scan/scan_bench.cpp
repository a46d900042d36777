// Costs of an unchanged scan cycle on a private Xvfb (started here, with
// openbox): the 64 x 40 signature of a 900 x 420 capture, and a whole
// unchanged cycle (capture + signature + compare) for a screen region of
// 900 x 420 (the question window) and of 1600 x 1000 (the whole screen),
// and for a covered window. The X server's own work is not in the CPU
// figures.

#include <benchmark/benchmark.h>

#include <optional>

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

void BM_Signature(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    capture::ScreenGrabber grabber;
    const QImage frame = grabber.grab(100, 100, 900, 420);
    if (frame.isNull()) return state.SkipWithError("no capture");
    for (auto _ : state) benchmark::DoNotOptimize(scan::change_signature(frame));
}
BENCHMARK(BM_Signature)->Unit(benchmark::kMicrosecond);

// Arguments: the region's width and height; the smaller one is the question
// window, the larger the whole screen.
void BM_UnchangedCycle_Region(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int left = w < 1600 ? 100 : 0, top = h < 1000 ? 100 : 0;
    capture::ScreenGrabber grabber;
    std::optional<scan::Signature> last;
    int changed = 0;
    for (auto _ : state) {
        const QImage frame = grabber.grab(left, top, w, h);
        const scan::Signature sig = scan::change_signature(frame);
        if (last && !scan::same_picture(*last, sig)) ++changed;
        last = sig;
    }
    if (changed) state.SkipWithError("the picture changed");
}
BENCHMARK(BM_UnchangedCycle_Region)->Args({900, 420})->Args({1600, 1000})->Unit(benchmark::kMillisecond);

void BM_UnchangedCycle_Window(benchmark::State& state) {
    if (!desktop().x.ok() || !desktop().id) return state.SkipWithError("no window");
    std::optional<scan::Signature> last;
    for (auto _ : state) {
        const QImage frame = capture::capture(desktop().id);
        if (frame.isNull()) return state.SkipWithError("window not captured");
        const scan::Signature sig = scan::change_signature(frame);
        benchmark::DoNotOptimize(last && scan::same_picture(*last, sig));
        last = sig;
    }
}
BENCHMARK(BM_UnchangedCycle_Window)->Unit(benchmark::kMillisecond);

}  // namespace
