// Preview requests of the phone remote on a private 1600×1000 Xvfb whose
// screen stays still: a phone polling with the last hash, over keep-alive
// HTTP on 127.0.0.1. "fresh" clears the frame reuse before each request (a
// capture, scale and JPEG encode every time), "kept" is the service as it
// runs. cpu_ms is the process's CPU time (service and client) per frame.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <QCoreApplication>

#include <string>

#include "bench_desktop.h"
#include "json/json.h"
#include "remote_context.h"
#include "remote_server.h"

namespace {

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

BenchDesktop& desktop() {
    static BenchDesktop d({"--size", "900x600", "--pos", "100,100", "--bg", "#ffffff", "--font", "24", "题目", "1. 下列说法正确的是"},
                          {"--size", "500x300", "--pos", "700,500", "--bg", "#28a050", "cover", ""});
    return d;
}

void BM_PreviewStillScreen(benchmark::State& state) {
    if (!desktop().x.ok()) return state.SkipWithError("no X server");
    const bool keep = state.range(0) != 0;
    if (!remote_server::start(Json::object(), 0).ok) return state.SkipWithError("service did not start");
    const int port = remote_server::info()["port"].get<int>();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    const auto paired = client.Post("/api/pair", json::dump_line({{"code", remote_server::pair_code()}}), "application/json");
    const std::string token = paired ? json::str_of(json::parse(paired->body).value_or(Json::object()), "token") : "";
    const std::string path = "/api/preview?json=1&win=0&t=" + token;
    const auto first = client.Get(path);
    if (!first) return state.SkipWithError("no preview");
    const std::string hash = json::str_of(json::parse(first->body).value_or(Json::object()), "hash");

    long same = 0;
    const double cpu0 = cpu_seconds();
    for (auto _ : state) {
        if (!keep) remote_server::detail::context().previews.clear();
        const auto r = client.Get(path + "&since=" + hash);
        if (r && r->body.find("\"same\": true") != std::string::npos) ++same;
    }
    const double cpu = cpu_seconds() - cpu0;
    state.counters["rps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = 1000.0 * cpu / static_cast<double>(state.iterations());
    state.counters["same"] = static_cast<double>(same) / static_cast<double>(state.iterations());
    remote_server::shutdown();
}
BENCHMARK(BM_PreviewStillScreen)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
