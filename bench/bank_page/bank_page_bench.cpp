// The longest stretch the GUI thread stands still while the bank page
// imports a 5 000-question file or writes a PDF, measured by a 1 ms timer
// on the GUI thread (gui_stall_ms, including the reload after the job).
// The Sync figures are the same work run directly on the GUI thread, which
// is how long the window would freeze without the job thread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "event_loop_gaps.h"
#include "jobs/jobs.h"
#include "pages/bank/bank_page.h"
#include "paper_export/paper_document.h"
#include "private_runtime.h"
#include "question_bank/question_bank.h"
#include "theme/theme.h"

namespace qb = question_bank;

namespace {

constexpr int kQuestions = 5000;

struct PrivateHome {
    PrivateHome() {
        for (const char* name : {"APPDATA", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            ::setenv(name, dir.path().toUtf8().constData(), 1);
        qb::init_db();
    }
    QTemporaryDir dir;
};

PrivateHome& home() {
    static PrivateHome h;
    return h;
}

// A bank file of kQuestions choice questions with answers and analyses.
QString csv_file() {
    static const QString path = [] {
        QString csv = QStringLiteral("题目,答案,解析\n");
        for (int i = 0; i < kQuestions; ++i)
            csv += QStringLiteral("\"第%1题 下列关于光合作用的叙述中正确的是哪一项\nA．在叶绿体中进行\nB．只在夜间进行\n"
                                  "C．不需要光\nD．不产生氧气\",A,光合作用在叶绿体中进行，需要光并放出氧气（%1）\n")
                       .arg(i);
        const QString p = home().dir.path() + QStringLiteral("/bank.csv");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(csv.toUtf8());
        return p;
    }();
    return path;
}

std::unique_ptr<BankPage> page() {
    auto p = std::make_unique<BankPage>(theme::theme_colors(theme::DARK));
    p->ask_open_path = [](const QString&, const QString&, const QString&) { return csv_file(); };
    p->ask_save_path = [](const QString&, const QString&, const QString&) {
        return home().dir.path() + QStringLiteral("/out.pdf");
    };
    return p;
}

void BM_PageImport5000(benchmark::State& state) {
    const QString path = csv_file();
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qb::clear();
        auto p = page();
        state.ResumeTiming();
        p->import_file();
        stall = std::max(stall, worst_gap_until([&] { return !p->busy(); }));
    }
    state.counters["gui_stall_ms"] = stall;
    state.counters["questions"] = static_cast<double>(qb::stats().count);
}
BENCHMARK(BM_PageImport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncImport5000(benchmark::State& state) {
    const std::string path = csv_file().toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        qb::clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(qb::import_any(path));
    }
}
BENCHMARK(BM_SyncImport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void fill_bank() {
    if (qb::stats().count < kQuestions) qb::import_any(csv_file().toStdString());
}

// The page lists 500 questions at most, so that is the largest PDF it makes.
void BM_PagePdf500(benchmark::State& state) {
    fill_bank();
    auto p = page();
    p->toggle_select_all();
    double stall = 0;
    for (auto _ : state) {
        p->export_pdf();
        stall = std::max(stall, worst_gap_until([&] { return !p->busy(); }));
    }
    state.counters["gui_stall_ms"] = stall;
    state.counters["questions"] = static_cast<double>(p->checked_items().size());
}
BENCHMARK(BM_PagePdf500)->Unit(benchmark::kMillisecond)->Iterations(3);

// The job thread with a PDF of the whole 5 000-question bank.
void BM_JobPdf5000(benchmark::State& state) {
    fill_bank();
    const auto items = qb::items({}, kQuestions);
    const std::string path = (home().dir.path() + QStringLiteral("/all.pdf")).toStdString();
    QObject context;
    double stall = 0;
    for (auto _ : state) {
        bool done = false;
        jobs::run<bool>(
            &context, [&](const jobs::Token&) { return paper_export::export_pdf(items, path).first; },
            [&](bool) { done = true; });
        stall = std::max(stall, worst_gap_until([&] { return done; }));
    }
    state.counters["gui_stall_ms"] = stall;
    state.counters["questions"] = static_cast<double>(items.size());
}
BENCHMARK(BM_JobPdf5000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SyncPdf500(benchmark::State& state) {
    fill_bank();
    const auto items = qb::items({}, 500);
    const std::string path = (home().dir.path() + QStringLiteral("/sync.pdf")).toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(paper_export::export_pdf(items, path));
}
BENCHMARK(BM_SyncPdf500)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SyncPdf5000(benchmark::State& state) {
    fill_bank();
    const auto items = qb::items({}, kQuestions);
    const std::string path = (home().dir.path() + QStringLiteral("/sync.pdf")).toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(paper_export::export_pdf(items, path));
}
BENCHMARK(BM_SyncPdf5000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The GUI-thread part that stays: reloading 500 of 5 000 questions.
void BM_Reload500(benchmark::State& state) {
    fill_bank();
    auto p = page();
    for (auto _ : state) p->reload();
}
BENCHMARK(BM_Reload500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateRuntime runtime;
    QApplication app(argc, argv);
    home();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    jobs::wait_all();
    return 0;
}
