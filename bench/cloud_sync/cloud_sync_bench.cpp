// One sync of a 5 000-question bank with 500 history lines against the
// service on loopback (in this process, its real routes and SQLite store):
// a new device's first sync, and a settled device's sync that changes nothing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud_sync/cloud_sync.h"
#include "in_process_service.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "question_bank/question_bank.h"

namespace {

namespace fs = std::filesystem;

// Also the number of added questions that a new device's first sync must report.
constexpr int kRows = 5000;

std::string temp_dir(const char* name) {
    // mkdtemp overwrites the six X in place, so it needs this writable string, which then holds
    // the finished path.
    std::string pattern = std::string("/tmp/solvara-sync-bench-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    return pattern;
}

// Plays several devices in one process: APPDATA names the data folder, so whichever folder was put
// in use last is the device that syncs. The constructor obtains a code, then joins, fills and
// syncs the first device, and leaves that one in use.
class Setting {
public:
    Setting() : service_(16) {
        const std::string made = temp_dir("made");
        setenv("APPDATA", made.c_str(), 1);
        // The service address has to be in the settings before a code is requested.
        config_store::update([&](Json& cfg) { cfg["service_base"] = base(); });
        const Json answer = cloud_sync::new_sync_code();
        code_ = answer.value("code", "");
        key_ = answer.value("key", "");
        if (code_.empty()) throw std::runtime_error("no sync code: " + answer.dump());

        // The first device: a full bank and history, synced once.
        settled_ = join("settled");
        Json rows = Json::array();
        const std::int64_t now = question_bank::detail::now_ms();
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            // The number in the texts keeps the 5 000 questions distinct, and the times run
            // backwards by 1 ms per row, the last being 4 999 ms before now.
            rows.push_back({{"k", "下列关于液压泵排量的说法正确的是第" + n + "题"},
                            {"q", "下列关于液压泵排量的说法，正确的是（ ）？第 " + n + " 题 A．成正比 B．成反比 C．无关 D．不确定"},
                            {"a", "A"},
                            {"s", "排量是泵每转一周排出的液体体积，由几何尺寸决定，与转速无关；流量等于排量乘以转速。"},
                            {"ty", "选择题"},
                            {"t", now - i}});
        }
        question_bank::apply_remote(rows);
        std::vector<Json> lines;
        for (int i = 0; i < 500; ++i)
            lines.push_back(config_store::history_entry("历史里的第 " + std::to_string(i) + " 道题，题干有几十个字那么长。",
                                                        "答案：A\n解析：" + std::string(300, 'x'), 0.01));
        config_store::append_history_lines(lines);
        // Until this sync has succeeded the service holds no questions for later devices to fetch,
        // so a failure ends the run.
        const Json first = cloud_sync::sync_now();
        if (!first.value("ok", false)) throw std::runtime_error(first.dump());
    }
    ~Setting() {
        // With an error code remove_all does not throw on a file system error, which a destructor
        // must not let out.
        std::error_code ec;
        for (const auto& dir : made_) fs::remove_all(dir, ec);
    }

    std::string base() const { return service_.base(); }

    // A new device's data folder, joined to the code and in use.
    std::string join(const char* name) {
        const std::string dir = temp_dir(name);
        made_.push_back(dir);
        // Must come before the update and init_db, which would otherwise work on the folder of the
        // previous device.
        use(dir);
        config_store::update([&](Json& cfg) {
            cfg["service_base"] = base();
            cfg["sync_code"] = code_;
            cfg["sync_key"] = key_;
        });
        question_bank::init_db();
        return dir;
    }
    // The environment belongs to the whole process, so only one device can be in use at a time.
    void use(const std::string& dir) { setenv("APPDATA", dir.c_str(), 1); }
    const std::string& settled() const { return settled_; }

private:
    bench_support::InProcessService service_;
    std::string code_, key_, settled_;
    std::vector<std::string> made_;
};

// Built on the first call, which both benchmarks make ahead of their timed loop, and then shared
// by them.
Setting& setting() {
    static Setting s;
    return s;
}

// A missing count reads as -1, which matches neither expected value, so an incomplete answer fails
// too.
void check(benchmark::State& state, const Json& result, int added) {
    if (!result.value("ok", false) || result.value("added", -1) != added) state.SkipWithError(result.dump().c_str());
}

void BM_FirstSyncOfANewDevice(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets its own folder and an empty bank, made off the clock; reusing one would
        // leave nothing to add from the second pass on.
        s.join("new");
        state.ResumeTiming();
        check(state, cloud_sync::sync_now(), kRows);
    }
}
// Real time, because the CPU time of the benchmark's thread would miss waiting for the service.
BENCHMARK(BM_FirstSyncOfANewDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SyncOfASettledDevice(benchmark::State& state) {
    Setting& s = setting();
    // The other benchmark leaves its last new device in use, so the settled one has to be chosen
    // again.
    s.use(s.settled());
    for (auto _ : state) check(state, cloud_sync::sync_now(), 0);
}
BENCHMARK(BM_SyncOfASettledDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
