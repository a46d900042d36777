// The similarity ratio against Python's difflib on the same pairs, on the
// same machine, in the same run. difflib's figure comes from python3 with
// timeit (best of several repeats) and is shown as the counters
// difflib_us and speedup next to our own time.

#include "similarity/similarity.h"
#include "unicode/unicode.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace {

const std::u32string HAN =
    U"的一是了不在有人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学"
    U"法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前";

struct Data {
    std::u32string a60, b60;                // a question and an OCR variant of it
    std::u32string a2k, b2k, a6k, b6k;      // long texts (history entries) and variants
    std::u32string query;                   // 30 characters
    std::vector<std::u32string> candidates;  // 4000 of 20 to 45 characters
};

std::u32string variant(std::mt19937& rng, std::u32string s, int edits) {
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
        const char32_t c = HAN[std::uniform_int_distribution<std::size_t>(0, HAN.size() - 1)(rng)];
        switch (e % 3) {
        case 0: s[at] = c; break;
        case 1: s.erase(at, 1); break;
        default: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
        }
    }
    return s;
}

std::u32string random_text(std::mt19937& rng, std::size_t n) {
    std::u32string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(HAN[std::uniform_int_distribution<std::size_t>(0, HAN.size() - 1)(rng)]);
    return s;
}

const Data& data() {
    static const Data d = [] {
        Data d;
        std::mt19937 rng(7);
        d.a60 = U"下列关于细胞膜结构和功能的叙述，正确的是哪一项？细胞膜主要由脂质和蛋白质组成，"
                U"还含有少量的糖类物质，功能越复杂的细胞膜蛋白质种类越多。";
        d.a60.resize(60);
        d.b60 = variant(rng, d.a60, 5);
        d.b60.resize(60, U'题');
        d.query = U"某物体做匀加速直线运动，初速度为零，加速度为二米每二次方秒，求第三秒末的速";
        d.query.resize(30, U'度');
        // Long answers: sentences of the question's words, with edits here and there.
        const auto long_text = [&](std::size_t n) {
            // Drawn from 3 000 characters, so few are common enough for
            // difflib's junk rule.
            std::u32string t;
            std::uniform_int_distribution<char32_t> han(0x4E00, 0x4E00 + 2999);
            while (t.size() < n) t.push_back(han(rng));
            return t;
        };
        d.a2k = long_text(2000);
        d.b2k = variant(rng, d.a2k, 60);
        d.a6k = long_text(6000);
        d.b6k = variant(rng, d.a6k, 180);
        std::uniform_int_distribution<std::size_t> len(20, 45);
        for (int k = 0; k < 4000; ++k) {
            // one in ten shares words with the query, the rest are other questions
            if (k % 10 == 0) {
                std::u32string c = variant(rng, d.query, 1 + k % 9);
                c.resize(len(rng), U'求');
                d.candidates.push_back(c);
            } else {
                d.candidates.push_back(random_text(rng, len(rng)));
            }
        }
        return d;
    }();
    return d;
}

// Seconds per repetition of difflib's work, or a negative number on failure.
double measure_difflib(const char* mode) {
    const Data& d = data();
    Json in;
    in["mode"] = mode;
    in["a"] = unicode::to_utf8(d.a60);
    in["b"] = unicode::to_utf8(d.b60);
    in["q"] = unicode::to_utf8(d.query);
    in["a2k"] = unicode::to_utf8(d.a2k);
    in["b2k"] = unicode::to_utf8(d.b2k);
    in["a6k"] = unicode::to_utf8(d.a6k);
    in["b6k"] = unicode::to_utf8(d.b6k);
    Json cands = Json::array();
    for (const auto& c : d.candidates) cands.push_back(unicode::to_utf8(c));
    in["c"] = cands;
    static const char* script = R"PY(
import sys, json, timeit
from difflib import SequenceMatcher
d = json.load(sys.stdin)
a, b, q, cands = d["a"], d["b"], d["q"], d["c"]
if d["mode"] == "pair":
    f = lambda: SequenceMatcher(None, a, b).ratio()
elif d["mode"] in ("2k", "6k"):
    x, y = d["a" + d["mode"]], d["b" + d["mode"]]
    f = lambda: SequenceMatcher(None, x, y).ratio()
elif d["mode"] == "pair_both_ways":
    f = lambda: (SequenceMatcher(None, a, b).ratio(), SequenceMatcher(None, b, a).ratio())
else:
    f = lambda: [SequenceMatcher(None, q, c).ratio() for c in cands]
t = timeit.Timer(f)
n, _ = t.autorange()
print(min(t.repeat(repeat=5, number=n)) / n)
)PY";
    QProcess p;
    p.start("python3", {"-X", "utf8", "-c", QString::fromUtf8(script)});
    if (!p.waitForStarted(10000)) return -1;
    const std::string text = in.dump();
    p.write(text.data(), static_cast<qint64>(text.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return -1;
    bool ok = false;
    const double s = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? s : -1;
}

// Measured once per mode and run, so benchmarks of the same work share the figure.
double difflib_seconds(const std::string& mode) {
    static std::map<std::string, double> done;
    const auto it = done.find(mode);
    if (it != done.end()) return it->second;
    return done[mode] = measure_difflib(mode.c_str());
}

// Runs `work` in the benchmark loop and reports, beside the loop's own
// time, difflib's time for the same work and how many times faster ours is.
template <typename F>
void measure(benchmark::State& state, double py, F&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) work();
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours * 1e6;
    state.counters["difflib_us"] = py * 1e6;
    state.counters["speedup"] = py > 0 ? py / ours : 0;
    if (py <= 0) state.SkipWithError("python3 with difflib did not run");
}

void BM_Ratio_60_Chinese(benchmark::State& state) {
    const Data& d = data();
    const double py = difflib_seconds("pair");
    measure(state, py, [&] { benchmark::DoNotOptimize(similarity::ratio(d.a60, d.b60)); });
}
BENCHMARK(BM_Ratio_60_Chinese);

// The first text changes on every call, so the index kept for a repeated
// first text (as in a lookup over many candidates) never helps.
void BM_Ratio_60_Chinese_BothWays(benchmark::State& state) {
    const Data& d = data();
    const double py = difflib_seconds("pair_both_ways");
    measure(state, py, [&] {
        benchmark::DoNotOptimize(similarity::ratio(d.a60, d.b60));
        benchmark::DoNotOptimize(similarity::ratio(d.b60, d.a60));
    });
}
BENCHMARK(BM_Ratio_60_Chinese_BothWays);

// Long texts (the history's answers): 2 000 and 6 000 characters.
void BM_Ratio_Long(benchmark::State& state) {
    const Data& d = data();
    const bool six = state.range(0) == 6000;
    const double py = difflib_seconds(six ? "6k" : "2k");
    const std::u32string& a = six ? d.a6k : d.a2k;
    const std::u32string& b = six ? d.b6k : d.b2k;
    measure(state, py, [&] { benchmark::DoNotOptimize(similarity::ratio(a, b)); });
}
BENCHMARK(BM_Ratio_Long)->Arg(2000)->Arg(6000)->Unit(benchmark::kMicrosecond);

void BM_Ratio_Query_vs_4000(benchmark::State& state) {
    const Data& d = data();
    const double py = difflib_seconds("lookup");
    measure(state, py, [&] {
        double best = 0;
        for (const auto& c : d.candidates) best = std::max(best, similarity::ratio(d.query, c));
        benchmark::DoNotOptimize(best);
    });
}
BENCHMARK(BM_Ratio_Query_vs_4000)->Unit(benchmark::kMicrosecond);

// The same through the QString entry point (conversion to code points included).
void BM_Ratio_Query_vs_4000_QString(benchmark::State& state) {
    const Data& d = data();
    const double py = difflib_seconds("lookup");
    const QString q = unicode::to_qstring(d.query);
    std::vector<QString> cands;
    for (const auto& c : d.candidates) cands.push_back(unicode::to_qstring(c));
    measure(state, py, [&] {
        double best = 0;
        for (const auto& c : cands) best = std::max(best, similarity::ratio(q, c));
        benchmark::DoNotOptimize(best);
    });
}
BENCHMARK(BM_Ratio_Query_vs_4000_QString)->Unit(benchmark::kMicrosecond);

}  // namespace
