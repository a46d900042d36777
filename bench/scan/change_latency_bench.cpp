// From a change on the screen to the model's request, end to end: a real
// scan worker (real capture, change test, OCR and bank) watches a question
// window on a private Xvfb whose question changes at set moments; the fake
// chat-completions server notes each request's arrival. Reported: the
// seconds from the change to the request minus that cycle's OCR time
// (median, 95th percentile, maximum over the changes), and the CPU the
// process spends per second while the screen stays unchanged.

#include <benchmark/benchmark.h>

#include <sys/resource.h>


#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench_desktop.h"
#include "capture/capture.h"
#include "fake_chat_server.h"
#include "question_bank/question_bank.h"
#include "scan/scan_worker.h"
#include "test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString question(int i) {
    static const char* const stems[] = {"下列哪种气体是植物光合作用的主要原料", "一个三角形的三个内角之和是多少度",
                                        "我国的首都是哪一座城市", "水在标准大气压下的沸点是多少摄氏度",
                                        "地球绕太阳公转一周大约需要多长时间"};
    return QString("第%1题：%2？\\nA. 甲选项    B. 乙选项\\nC. 丙选项    D. 丁选项").arg(i + 1).arg(stems[i % 5]);
}

// Arguments: window 0 watches the window's area as a screen region, 1 the
// window; drawing 1 wakes the worker on damage reports, 0 waits by time
// alone (for reference).
void BM_ChangeToRequest(benchmark::State& state) {
    test_support::ScopedHome home;
    question_bank::init_db();
    BenchDesktop d({"--size", "900x420", "--pos", "100,100", "--bg", "#ffffff", "--font", "24", "--full",
                    "--follow-input", "题目", question(0)},
                   {"--size", "200x150", "--pos", "1200,600", "--bg", "#28a050", "cover", ""});
    if (!d.x.ok() || !d.id) return state.SkipWithError("no X server or window");
    test_support::FakeChatServer server;
    server.set_default(test_support::ChatReply::stream({"答案：B\n解析：略。"}));
    const Json cfg = {{"base_url", server.base_url()}, {"api_key", server.api_key()}, {"model", "m"},
                      {"vision_model", ""}, {"prompt", ""}};

    std::mutex mu;
    std::vector<double> ocr_seconds;  // of each recognition, in order
    scan::ScanSources sources = scan::ScanSources::real();
    sources.make_ocr = [&, make = sources.make_ocr] {
        return scan::ScanSources::Recognize([&, engine = make()](const QImage& image) {
            const auto t0 = Clock::now();
            auto result = engine(image);
            std::lock_guard<std::mutex> lock(mu);
            ocr_seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            return result;
        });
    };
    if (state.range(1) == 0) sources.make_idle = nullptr;
    const bool window_mode = state.range(0) == 1;
    const platform::WindowRect rc = capture::window_rect(d.id);
    scan::ScanWorker worker(cfg, window_mode ? scan::Region{} : scan::Region{rc.left, rc.top + 30, rc.width, rc.height - 30},
                            window_mode ? d.id : 0, sources, std::make_unique<scan::SteadyPacer>());
    std::thread loop([&] { worker.loop(); });

    constexpr int kChanges = 25;
    std::vector<double> latencies;
    double still_cpu_per_s = 0;
    std::mt19937 rng(3);
    for (auto _ : state) {
        if (!server.wait_for_requests(1, std::chrono::seconds(60))) {
            state.SkipWithError("the first question was never asked");
            break;
        }
        // Unchanged for 10 s: what watching costs.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu0 = cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        still_cpu_per_s = (cpu_seconds() - cpu0) / 10.0;
        for (int i = 1; i <= kChanges; ++i) {
            // At any point of the back-off: from just after an answer to deep in it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 4000));
            size_t ocr_before;
            {
                std::lock_guard<std::mutex> lock(mu);
                ocr_before = ocr_seconds.size();
            }
            const auto changed = Clock::now();
            d.window.write(question(i).toUtf8() + "\n");
            d.window.waitForBytesWritten(1000);
            if (!server.wait_for_requests(static_cast<size_t>(i) + 1, std::chrono::seconds(60))) {
                state.SkipWithError("a change was never asked");
                break;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - changed).count();
            std::lock_guard<std::mutex> lock(mu);
            double ocr = 0;
            for (size_t k = ocr_before; k < ocr_seconds.size(); ++k) ocr += ocr_seconds[k];
            latencies.push_back(seconds - ocr);
        }
    }
    worker.control()->stop();
    loop.join();
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_s"] = latencies[latencies.size() / 2];
    state.counters["p95_s"] = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    state.counters["max_s"] = latencies.back();
    state.counters["still_cpu_ms_per_s"] = still_cpu_per_s * 1000;
}
BENCHMARK(BM_ChangeToRequest)
    ->ArgNames({"window", "drawing"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
