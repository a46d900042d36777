// Bank figures on a real SQLite file in a private temporary home:
// importing a 5 000-question file, a text whose only answer label comes at
// its very end, and a fuzzy lookup that has to score the full 4 000-row
// candidate window.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "config_store/history.h"
#include "json/json.h"
#include "question_text/question_text.h"
#include "sqlite_db/sqlite_db.h"

#include "question_bank/question_bank.h"

namespace qb = question_bank;

namespace {

// Points APPDATA at a fresh folder for the life of the object.
struct PrivateBank {
    PrivateBank() {
        ::setenv("APPDATA", dir.path().toUtf8().constData(), 1);
        qb::init_db();
    }
    QTemporaryDir dir;

    // Writes `text` as the file `name` in the private folder; its path.
    std::string file(const char* name, const QString& text) const {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return path.toStdString();
    }
};

QString random_question(std::mt19937& rng, int length) {
    static const QString pool = QString::fromUtf8(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严");
    QString s;
    for (int i = 0; i < length; ++i) s += pool[static_cast<int>(rng() % static_cast<unsigned>(pool.size()))];
    return s;
}

void BM_Import5000QuestionFile(benchmark::State& state) {
    PrivateBank bank;
    std::mt19937 rng(7);
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QString("%1. %2\n答案：A\n解析：%3\n").arg(i + 1).arg(random_question(rng, 30)).arg(random_question(rng, 20));
    const std::string path = bank.file("bank.md", text);
    for (auto _ : state) {
        state.PauseTiming();
        qb::clear();
        state.ResumeTiming();
        const auto r = qb::import_md_txt(path);
        if (r.count != 5000) state.SkipWithError("not every question was imported");
    }
}
BENCHMARK(BM_Import5000QuestionFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Numbered lines that look like question starts, no answer label until the
// last line: one block of every line. Time should grow with the lines, not
// their square.
void BM_ImportMarkdownAnswerAtTheEnd(benchmark::State& state) {
    PrivateBank bank;
    const int lines = static_cast<int>(state.range(0));
    QString text;
    for (int i = 0; i < lines; ++i) text += QString("%1. 一行还没写到解答的笔记内容\n").arg(i + 1);
    text += "答案：A\n";
    const std::string path = bank.file("notes.md", text);
    for (auto _ : state) {
        state.PauseTiming();
        qb::clear();
        state.ResumeTiming();
        const auto r = qb::import_md_txt(path);
        if (r.count != 1) state.SkipWithError("the one block was not imported");
    }
    state.SetComplexityN(lines);
}
BENCHMARK(BM_ImportMarkdownAnswerAtTheEnd)
    ->RangeMultiplier(4)
    ->Range(12500, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();

void BM_FuzzyLookupOverFullWindow(benchmark::State& state) {
    PrivateBank bank;
    std::mt19937 rng(11);
    QString text;
    const QString stem = random_question(rng, 26);
    // 4 500 rows that all share much of the stem: every one passes the
    // length window and the pair filter, so the ratio runs 4 000 times.
    for (int i = 0; i < 4500; ++i) text += QString("%1. %2%3\n答案：B\n").arg(i + 1).arg(stem, random_question(rng, 8));
    const std::string path = bank.file("bank.md", text);
    qb::import_md_txt(path);
    const QString query = stem + random_question(rng, 8);
    for (auto _ : state) benchmark::DoNotOptimize(qb::lookup(query.toStdString(), 0.99));
}
BENCHMARK(BM_FuzzyLookupOverFullWindow)->Unit(benchmark::kMillisecond);

// Rows shaped like real ones: questions of 12 to 90 characters, most of
// them 20 to 45, written straight into the file (one transaction) so that a
// 200 000-row bank is built in seconds.
void fill(int rows, std::mt19937& rng) {
    sqlite_db::Connection db(qb::db_path());
    db.exec("BEGIN");
    sqlite_db::Statement st(db, "INSERT OR IGNORE INTO questions(norm,q_text,answer,solution,source,hits,created,used,qtype,upd) "
                                "VALUES(?,?,'A','',"
                                "'ai',0,'2026-01-01 00:00:00','2026-01-01 00:00:00','选择题',0)");
    std::normal_distribution<double> len(32, 10);
    for (int i = 0; i < rows; ++i) {
        const int n = std::clamp(static_cast<int>(len(rng)), 12, 90);
        const std::string q = random_question(rng, n).toStdString();
        st.bind(1, question_text::normalize(q)).bind(2, q).run();
        st.reset();
    }
    db.exec("COMMIT");
}

// The same lookup in Python on the same file (sqlite3, difflib): the exact
// probe, the newest 4 000 rows of the length window, the pair filter and
// the ratio, from a fresh connection each time. Milliseconds per query,
// sorted; empty when python3 did not run.
std::vector<double> python_lookup_ms(const std::string& db, const std::vector<std::string>& queries) {
    static const char* script = R"PY(
import sys, json, sqlite3, time
from difflib import SequenceMatcher
d = json.load(sys.stdin)
def pairs(s):
    return {s[i:i + 2] for i in range(len(s) - 1)} if len(s) > 1 else {s}
out = []
for q in d["queries"]:
    t0 = time.perf_counter()
    con = sqlite3.connect(d["db"])
    hit = con.execute("SELECT id FROM questions WHERE norm=?", (q,)).fetchone()
    if hit is None:
        n = len(q)
        rows = con.execute("SELECT id, norm FROM questions WHERE length(norm) BETWEEN ? AND ? ORDER BY id DESC LIMIT 4000",
                           (int(n * 0.7), int(n * 1.4) + 1)).fetchall()
        qp = pairs(q)
        best = -1.0
        for rid, norm in rows:
            cp = pairs(norm)
            if len(qp & cp) / max(1, min(len(qp), len(cp))) < 0.55:
                continue
            best = max(best, SequenceMatcher(None, q, norm).ratio())
    con.close()
    out.append((time.perf_counter() - t0) * 1000)
print(json.dumps(sorted(out)))
)PY";
    Json in = {{"db", db}, {"queries", queries}};
    QProcess p;
    p.start("python3", {"-X", "utf8", "-c", QString::fromUtf8(script)});
    if (!p.waitForStarted(10000)) return {};
    const std::string text = in.dump();
    p.write(text.data(), static_cast<qint64>(text.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return {};
    const auto out = json::parse(p.readAllStandardOutput().toStdString());
    if (!out || !out->is_array()) return {};
    std::vector<double> ms;
    for (const auto& v : *out) ms.push_back(v.get<double>());
    return ms;
}

// Latency of looking up questions the bank does not hold: the exact probe,
// the candidate window and the scoring, every time. Arguments: rows; the
// question length (0: lengths like the rows'); 1 reads the candidates
// through the length index, 0 without it (the plain query, for reference).
void BM_LookupMissing(benchmark::State& state) {
    PrivateBank bank;
    std::mt19937 rng(static_cast<unsigned>(state.range(0)));
    fill(static_cast<int>(state.range(0)), rng);
    if (state.range(2) == 0) {
        sqlite_db::Connection db(qb::db_path());
        db.exec("DROP INDEX IF EXISTS questions_norm_length");
    }
    std::vector<std::string> queries;
    std::normal_distribution<double> len(32, 10);
    const int fixed = static_cast<int>(state.range(1));
    for (int i = 0; i < 200; ++i)
        queries.push_back(
            random_question(rng, fixed ? fixed : std::clamp(static_cast<int>(len(rng)), 12, 90)).toStdString());
    std::vector<double> ms;
    for (auto _ : state) {
        for (const auto& q : queries) {
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(qb::lookup(q));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    if (state.range(2) == 1) {
        // A quarter of the queries: Python takes far longer per lookup.
        std::vector<std::string> some;
        for (std::size_t i = 0; i < queries.size(); i += 4) some.push_back(question_text::normalize(queries[i]));
        const auto py = python_lookup_ms(qb::db_path(), some);
        if (!py.empty()) {
            state.counters["python_p50_ms"] = py[py.size() / 2];
            state.counters["python_p95_ms"] = py[py.size() * 95 / 100];
        }
    }
}
BENCHMARK(BM_LookupMissing)
    ->ArgNames({"rows", "length", "indexed"})
    ->ArgsProduct({{5000, 50000, 200000}, {0, 10, 15, 30, 55, 120}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The history page deduplicates its 500 newest entries on every keystroke.
void BM_Dedupe500(benchmark::State& state) {
    std::mt19937 rng(5);
    std::vector<Json> items;
    std::normal_distribution<double> len(32, 10);
    for (int i = 0; i < 500; ++i) {
        // A third are OCR variants of an earlier question.
        std::string q = random_question(rng, std::clamp(static_cast<int>(len(rng)), 12, 90)).toStdString();
        if (i % 3 == 2) q = json::str_of(items[static_cast<size_t>(i - 1)], "q") + "？";
        items.push_back(config_store::history_entry(q, "答案：A", 0));
    }
    for (auto _ : state) benchmark::DoNotOptimize(config_store::dedupe_history(items));
}
BENCHMARK(BM_Dedupe500)->Unit(benchmark::kMillisecond);

}  // namespace
