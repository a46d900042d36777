// Round trips per second against solvara-server's routes and SQLite store,
// in-process on loopback: publish + fetch of a paper, and the sync push and
// pull of a 5 000-question bank.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "in_process_service.h"
#include "json/json.h"
#include "publish_round.h"

namespace {

namespace fs = std::filesystem;

class RunningService : public bench_support::InProcessService {
public:
    // 64 workers leave room above the 16 client threads of the largest run below.
    RunningService() : InProcessService(64) {}

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port());
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(60, 0);
        return c;
    }
};

// Started by the first caller, before its timed loop, and stopped at program exit. The benchmarks
// share this one store, so papers and banks from earlier ones are still in it when later ones run.
RunningService& service_instance() {
    static RunningService s;
    return s;
}

// Twenty questions of 5 points each, which gives the total of 100.
Json paper() {
    Json questions = Json::array();
    for (int i = 0; i < 20; ++i)
        questions.push_back({{"type", "choice"}, {"typeName", "选择题"},
                             {"stem", "液压泵的排量与 $\\frac{V}{n}$ 的关系是什么？第 " + std::to_string(i) + " 题"},
                             {"score", 5},
                             {"options", Json::array({{{"label", "A"}, {"text", "成正比"}}, {{"label", "B"}, {"text", "成反比"}}})},
                             {"answer", "A"}, {"answerMd", "A"}, {"analysis", "由定义可得。"}});
    return {{"title", "基准试卷"}, {"total", 100}, {"questions", questions}};
}

void BM_PublishAndFetch(benchmark::State& state) {
    auto http = service_instance().client();
    // The paper is dumped to text first because doc is a string field within the outer JSON.
    // Building the body outside the loop keeps serialisation out of the timing.
    const std::string body = Json{{"doc", paper().dump()}, {"author", "bench"}, {"code", ""}}.dump();
    for (auto _ : state)
        if (!publish_and_fetch(http, body, state)) break;
    state.SetItemsProcessed(state.iterations());
}
// One thread gives the time of a lone round trip, sixteen show the service under concurrent
// clients. Wall-clock time is needed because the service's threads do the work while the client
// waits.
BENCHMARK(BM_PublishAndFetch)->Threads(1)->Threads(16)->UseRealTime();

// A bank of 5 000 rows of everyday sizes and 500 history lines.
Json sync_body(const Json& made, std::int64_t t) {
    // Row i has its own key and the time t + i, so the 5 000 rows stay distinct and the same
    // arguments give the same body again. With t at 1700000000000 the last row carries
    // 1700000004999.
    Json q = Json::array(), h = Json::array();
    for (int i = 0; i < 5000; ++i)
        q.push_back({{"k", "题目规范化文本 " + std::to_string(i)},
                     {"q", std::string(60, 'x') + " 下列关于液压泵的说法正确的是 " + std::to_string(i)},
                     {"a", "答案：A"}, {"s", "解析：" + std::string(80, 's')}, {"ty", "选择题"}, {"t", t + i}});
    for (int i = 0; i < 500; ++i)
        h.push_back({{"id", "h" + std::to_string(i)}, {"t", t + i}, {"q", std::string(300, 'q')}, {"a", std::string(400, 'a')}});
    return {{"code", made["code"]}, {"key", made["key"]}, {"q", q}, {"h", h}, {"p", Json::array()},
            {"device", {{"id", "dev-bench"}, {"name", "bench"}, {"os", "Linux"}}}};
}

// The steady state of a device that syncs an unchanged bank: a push that
// merges 5 000 known rows and the pull of them all.
void BM_SyncPushPull5000(benchmark::State& state) {
    auto http = service_instance().client();
    const auto made = json::parse(http.Post("/api/sync/new", "", "application/json")->body).value();
    const std::string body = sync_body(made, 1'700'000'000'000).dump();
    const std::string pull = "/api/sync?code=" + made.value("code", "") + "&key=" + made.value("key", "");
    // Fills the bank before timing starts. Without this push the first timed round would insert
    // new rows instead of meeting known ones.
    http.Post("/api/sync", body, "application/json");
    for (auto _ : state) {
        const auto pushed = http.Post("/api/sync", body, "application/json");
        const auto pulled = http.Get(pull);
        if (!pushed || pushed->status != 200 || !pulled || pulled->status != 200) {
            state.SkipWithError("sync failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Size of one request body in units of 2^20 bytes, not a total over the rounds.
    state.counters["push_MB"] = static_cast<double>(body.size()) / (1 << 20);
}
BENCHMARK(BM_SyncPushPull5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first sync of a bank: every row is new under a fresh code.
void BM_SyncFirstPush5000(benchmark::State& state) {
    auto http = service_instance().client();
    for (auto _ : state) {
        // A code can serve for only one first push, so each round needs a new one. The body
        // contains that code and its key and must be rebuilt as well; the pause keeps both steps
        // out of the figure, leaving the push alone.
        state.PauseTiming();
        const auto made = json::parse(http.Post("/api/sync/new", "", "application/json")->body).value();
        const std::string body = sync_body(made, 1'700'000'000'000).dump();
        state.ResumeTiming();
        const auto pushed = http.Post("/api/sync", body, "application/json");
        if (!pushed || pushed->status != 200) {
            state.SkipWithError("sync failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncFirstPush5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
