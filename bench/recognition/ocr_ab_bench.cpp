// Two PP-OCR model folders compared in one process, image by image, the two
// engines taking turns on each image: on a shared machine both see the same
// load, so their ratio holds where absolute times drift.
//
//   ocr_ab_bench [--base DIR] [--reps N] [benchmark flags]
//
// DIR (or SOLVARA_OCR_BASE_MODELS) holds the baseline's ocr_det.onnx,
// ocr_rec.onnx and ocr_keys.txt; the other side is the shipped models.
// Without a baseline the benchmark is skipped. Each image's time is the
// best of N turns (default 4), one thread. Counters: ms_per_image and cer
// of each side, ratio (new / base time) and text_diffs (images whose text
// differs between the two).

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_samples.h"

namespace {

std::string base_dir;
int reps = 4;

void BM_PpOcrAB(benchmark::State& state) {
    using ocr_ai::detail::PpOcrFiles;
    const PpOcrFiles base{base_dir + "/ocr_det.onnx", base_dir + "/ocr_rec.onnx", base_dir + "/ocr_keys.txt"};
    const PpOcrFiles shipped = PpOcrFiles::shipped();
    const char* missing = base_dir.empty()      ? "no baseline models (--base DIR or SOLVARA_OCR_BASE_MODELS)"
                          : !base.present()    ? "baseline models folder incomplete"
                          : !shipped.present() ? "PP-OCR models not shipped (scripts/fetch-ocr-models.sh)"
                                               : nullptr;
    if (missing) {
        state.SkipWithError(missing);
        for (auto _ : state) {
        }
        return;
    }
    ocr_ai::OcrEngine engines[2] = {ocr_ai::OcrEngine(ocr_ai::detail::make_ppocr(base, 1)),
                                    ocr_ai::OcrEngine(ocr_ai::detail::make_ppocr(shipped, 1))};
    const auto set = ocr_samples::bench_set();
    const size_t n = set.size();
    std::vector<double> best[2] = {std::vector<double>(n, 1e30), std::vector<double>(n, 1e30)};
    long errors[2] = {0, 0}, chars = 0, diffs = 0;
    for (auto _ : state) {
        for (int r = 0; r < reps; ++r) {
            for (size_t i = 0; i < n; ++i) {
                std::string text[2];
                // Who goes first alternates, so neither always meets a cold cache.
                for (int k = 0; k < 2; ++k) {
                    const int e = (k + int(i) + r) % 2;
                    const auto res = engines[e].recognize(set[i].image);
                    best[e][i] = std::min(best[e][i], res.seconds);
                    text[e] = res.text;
                }
                if (r == 0 && state.iterations() == 0) {
                    for (int e = 0; e < 2; ++e)
                        errors[e] += ocr_samples::edit_distance(set[i].truth, QString::fromStdString(text[e]));
                    chars += ocr_samples::comparable(set[i].truth).toStdU32String().size();
                    diffs += text[0] != text[1];
                }
            }
        }
    }
    double total[2] = {0, 0};
    for (int e = 0; e < 2; ++e)
        for (double s : best[e]) total[e] += s;
    state.counters["base_ms_per_image"] = 1000.0 * total[0] / n;
    state.counters["ms_per_image"] = 1000.0 * total[1] / n;
    state.counters["ratio"] = total[1] / total[0];
    state.counters["base_cer"] = double(errors[0]) / chars;
    state.counters["cer"] = double(errors[1]) / chars;
    state.counters["text_diffs"] = double(diffs);
}

BENCHMARK(BM_PpOcrAB)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (const char* env = std::getenv("SOLVARA_OCR_BASE_MODELS")) base_dir = env;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--base") == 0)
            base_dir = argv[++i];
        else if (i + 1 < argc && std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[++i]));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
