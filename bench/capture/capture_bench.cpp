// Capture costs on a private Xvfb (started here, with openbox): a 900 x 420
// root region through shared memory and through plain XGetImage, the same
// with a connection per call, and a covered window's own pixels.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_desktop.h"
#include "capture/capture.h"

namespace {

// One X server for the whole run, with a covered window to capture.
BenchDesktop& desktop() {
    static BenchDesktop d({"--size", "900x420", "--pos", "100,100", "--bg", "#c83c28", "题目", "1. 下列说法正确的是"},
                          {"--size", "1000x600", "--pos", "50,50", "--bg", "#28a050", "cover", ""});
    return d;
}

void BM_RootRegion_Kept(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    platform::ScreenCapture grabber(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(grabber.grab(100, 100, 900, 420));
}
BENCHMARK(BM_RootRegion_Kept)->ArgName("shm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RootRegion_PerCall(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    for (auto _ : state) benchmark::DoNotOptimize(capture::detail::capture_rect(100, 100, 1000, 520));
}
BENCHMARK(BM_RootRegion_PerCall)->Unit(benchmark::kMillisecond);

void BM_CoveredWindow(benchmark::State& state) {
    if (!desktop().x.ok() || !desktop().id) return state.SkipWithError("no window");
    for (auto _ : state) {
        const QImage img = capture::capture(desktop().id);
        if (img.isNull()) return state.SkipWithError("window not captured");
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_CoveredWindow)->Unit(benchmark::kMillisecond);

}  // namespace
