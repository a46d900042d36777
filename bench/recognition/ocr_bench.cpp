// OCR time per question image and character error rate, per engine and
// thread count, on a small set of question images rendered here.
//
//   ocr_bench [--dump DIR] [benchmark flags]
//
// Counters: ms_per_image (engine call alone, as OcrEngine reports it), cer
// (edit distance / truth length over the whole set), and for PP-OCR where
// the time goes: det_ms and rec_ms per image, boxes and net batches per
// image, rec_columns (recogniser input columns per image, padding included:
// the recogniser's work, unlike its time unmoved by a busy machine).
// --dump writes the rendered images and what each engine read.
//
// BM_PpOcrScreen/W/H reads a whole W x H screen filled with the set's
// questions: ms per screen, detector tiles run, and peak_rss_mb, the
// process's peak resident memory while it ran (the peak is reset before).

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <cstring>
#include <functional>
#include <memory>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_samples.h"

namespace {

using ocr_ai::detail::OcrBackend;

// Forwards to a backend owned elsewhere, so the benchmark can read its
// timings while OcrEngine owns the forwarder.
class Borrowed : public OcrBackend {
public:
    explicit Borrowed(OcrBackend& inner) : inner_(inner) {}
    std::vector<ocr_ai::detail::OcrLine> run(const ocr_ai::detail::RgbView& v) override {
        auto lines = inner_.run(v);
        if (v.width != 200 || v.height != 60) last = ocr_ai::detail::last_timings(inner_);
        return lines;
    }
    ocr_ai::detail::PpOcrTimings last;

private:
    OcrBackend& inner_;
};

const std::vector<ocr_samples::Sample>& samples() {
    static const auto set = ocr_samples::bench_set();
    return set;
}

QString dump_dir;

void measure(benchmark::State& state, const char* name, const std::function<std::unique_ptr<OcrBackend>()>& make) {
    std::unique_ptr<OcrBackend> backend;
    try {
        backend = make();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        for (auto _ : state) {
        }
        return;
    }
    auto borrowed = std::make_unique<Borrowed>(*backend);
    Borrowed* probe = borrowed.get();
    ocr_ai::OcrEngine engine(std::move(borrowed));

    double seconds = 0, det = 0, rec = 0, boxes = 0, batches = 0, columns = 0;
    long images = 0, errors = 0, chars = 0;
    for (auto _ : state) {
        for (const auto& s : samples()) {
            const auto r = engine.recognize(s.image);
            seconds += r.seconds;
            det += probe->last.detect_ms;
            rec += probe->last.recognize_ms;
            boxes += probe->last.boxes;
            batches += probe->last.batches;
            columns += probe->last.columns;
            ++images;
            const QString text = QString::fromStdString(r.text);
            errors += ocr_samples::edit_distance(s.truth, text);
            chars += ocr_samples::comparable(s.truth).toStdU32String().size();
            if (!dump_dir.isEmpty() && state.iterations() == 0) {
                QFile f(dump_dir + "/" + s.name + "." + name + ".txt");
                if (f.open(QIODevice::WriteOnly)) {
                    QTextStream(&f) << text << "\n-- confidence " << r.confidence << "  cer "
                                    << ocr_samples::cer(s.truth, text) << "\n";
                }
            }
        }
    }
    state.counters["ms_per_image"] = 1000.0 * seconds / images;
    state.counters["cer"] = double(errors) / chars;
    if (det > 0) {
        state.counters["det_ms"] = det / images;
        state.counters["rec_ms"] = rec / images;
        state.counters["boxes"] = boxes / images;
        state.counters["batches"] = batches / images;
        state.counters["rec_columns"] = columns / images;
    }
}

void BM_PpOcr(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    measure(state, "ppocr", [&] {
        const auto files = ocr_ai::detail::PpOcrFiles::shipped();
        if (!files.present()) throw ocr_ai::OcrError("PP-OCR models not shipped (scripts/fetch-ocr-models.sh)");
        return ocr_ai::detail::make_ppocr(files, threads);
    });
}

void BM_Tesseract(benchmark::State& state) {
    measure(state, "tesseract", [] { return ocr_ai::detail::make_tesseract(); });
}

// Peak resident memory of this process (VmHWM), in MB; reset_peak() starts
// a new peak from what is resident now.
double peak_rss_mb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A screen of w x h filled with the set's question images, row by row.
QImage screen_of(int w, int h) {
    QImage screen(w, h, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter p(&screen);
    int x = 0, y = 0, tallest = 0;
    for (size_t i = 0; y < h; ++i) {
        const QImage& q = samples()[i % samples().size()].image;
        if (x > 0 && x + q.width() > w) x = 0, y += tallest, tallest = 0;
        p.drawImage(x, y, q);
        x += q.width();
        tallest = std::max(tallest, q.height());
    }
    return screen;
}

void BM_PpOcrScreen(benchmark::State& state) {
    const auto files = ocr_ai::detail::PpOcrFiles::shipped();
    if (!files.present()) {
        state.SkipWithError("PP-OCR models not shipped (scripts/fetch-ocr-models.sh)");
        for (auto _ : state) {
        }
        return;
    }
    const int threads = static_cast<int>(state.range(2));
    auto backend = ocr_ai::detail::make_ppocr(files, threads);
    auto borrowed = std::make_unique<Borrowed>(*backend);
    Borrowed* probe = borrowed.get();
    ocr_ai::OcrEngine engine(std::move(borrowed));
    const QImage screen = screen_of(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    reset_peak();
    double seconds = 0, tiles = 0;
    long images = 0;
    for (auto _ : state) {
        seconds += engine.recognize(screen).seconds;
        tiles += probe->last.tiles;
        ++images;
    }
    state.counters["ms_per_image"] = 1000.0 * seconds / images;
    state.counters["tiles"] = tiles / images;
    state.counters["peak_rss_mb"] = peak_rss_mb();
}

BENCHMARK(BM_PpOcrScreen)
    ->Args({1600, 1000, 1})
    ->Args({1600, 1000, 2})
    ->Args({7680, 2160, 1})
    ->Args({7680, 2160, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PpOcr)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Tesseract)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Fonts for rendering; no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dump") == 0) {
            dump_dir = QString::fromLocal8Bit(argv[i + 1]);
            QDir().mkpath(dump_dir);
            for (const auto& s : samples()) {
                s.image.save(dump_dir + "/" + s.name + ".png");
                QFile f(dump_dir + "/" + s.name + ".truth.txt");
                if (f.open(QIODevice::WriteOnly)) QTextStream(&f) << s.truth << "\n";
            }
            for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
