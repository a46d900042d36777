// Data-file figures in a private temporary home: config.json with very many
// top-level keys, the history deduplication over OCR-like variants, and the
// clean of a history file of a given size.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "config_store/history.h"
#include "unicode/unicode.h"

namespace cs = config_store;

namespace {

// Points APPDATA and the key folder at a fresh folder for the life of the object.
struct PrivateHome {
    PrivateHome() {
        ::setenv("APPDATA", dir.path().toUtf8().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8().constData(), 1);
    }
    void write(const QString& name, const std::string& bytes) const {
        QFile f(dir.path() + "/Solvara/" + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QTemporaryDir dir;
};

// Exam-like text: characters drawn with a falling frequency (a few common,
// many rare), as in real questions.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : rng_(seed) {
        for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) pool_.push_back(c);
    }
    std::u32string text(size_t n) {
        std::u32string s;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (size_t i = 0; i < n; ++i) s += pool_[static_cast<size_t>(std::pow(u(rng_), 3.0) * pool_.size())];
        return s;
    }
    unsigned next(unsigned n) { return static_cast<unsigned>(rng_() % n); }

private:
    std::mt19937 rng_;
    std::u32string pool_;
};

// `n` history items, newest first: half are new questions, half OCR variants
// of earlier ones (a misread character, a capture cut short, extra text).
std::vector<Json> history_items(size_t n, size_t answer_chars = 20, unsigned seed = 11) {
    TextMaker make(seed);
    std::vector<std::u32string> bases;
    std::vector<Json> items;
    for (size_t i = 0; i < n; ++i) {
        std::u32string q;
        if (bases.empty() || make.next(2)) {
            q = make.text(20 + make.next(60));
            bases.push_back(q);
        } else {
            q = bases[make.next(static_cast<unsigned>(bases.size()))];
            switch (make.next(3)) {
                case 0: q[make.next(static_cast<unsigned>(q.size()))] = make.text(1)[0]; break;
                case 1: q = q.substr(0, q.size() * (6 + make.next(4)) / 10); break;
                default: q += make.text(make.next(12)); break;
            }
        }
        items.push_back(cs::history_entry(unicode::to_utf8(q), "答案：A " + unicode::to_utf8(make.text(answer_chars)), 0,
                                          false, false, "2026-01-01 08:00:00"));
    }
    return items;
}

void BM_LoadConfigWithManyKeys(benchmark::State& state) {
    PrivateHome home;
    cs::config_path();
    std::string text = "{";
    for (int64_t i = 0; i < state.range(0); ++i) text += "\"key_" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"model\": \"m\"}";
    home.write("config.json", text);
    for (auto _ : state) {
        const Json cfg = cs::load();
        if (cfg.size() < static_cast<size_t>(state.range(0))) state.SkipWithError("keys lost");
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadConfigWithManyKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DedupeHistory(benchmark::State& state) {
    const auto items = history_items(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(cs::dedupe_history(items, true, 0.82));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DedupeHistory)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A history file of about `MB` megabytes, cleaned once.
void BM_CleanHistoryFile(benchmark::State& state) {
    PrivateHome home;
    cs::config_path();
    const size_t target = static_cast<size_t>(state.range(0)) << 20;
    std::string text;
    size_t lines = 0;
    for (size_t chunk = 0; text.size() < target; ++chunk) {
        for (const Json& item : history_items(20000, 250, static_cast<unsigned>(chunk + 1))) {
            text += json::dump_line(item) + "\n";
            ++lines;
            if (text.size() >= target) break;
        }
        if (chunk > 1000) break;
    }
    home.write("history.jsonl", text);
    for (auto _ : state) {
        const auto counts = cs::clean_history();
        if (!counts) state.SkipWithError("clean failed");
        state.counters["lines"] = static_cast<double>(lines);
        state.counters["kept"] = counts ? counts->after : 0;
    }
}
BENCHMARK(BM_CleanHistoryFile)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
