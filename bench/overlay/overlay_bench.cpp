// The answer overlay while a model streams a 6 000-fragment answer (about
// 15 000 characters with lists and formulas), and a rich-text view showing
// pictures that are no files. shown_ms is when the whole answer is on show;
// gui_stall_ms is the longest stretch the GUI thread stands still, measured
// by a 1 ms timer on it.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "event_loop_gaps.h"
#include "md_render/md_render.h"
#include "overlay/answer_overlay.h"
#include "private_runtime.h"
#include "widgets/rich_text_view.h"

namespace {

constexpr int kFragments = 6000;

// What a model sends: a few characters at a time.
QStringList fragments() {
    static const QStringList tokens = {
        QStringLiteral("由题"), QStringLiteral("意，"), QStringLiteral("函数 "), QStringLiteral("$f(x)"),
        QStringLiteral("=x^2"), QStringLiteral("+1$"), QStringLiteral(" 在"), QStringLiteral("区间"),
        QStringLiteral("上"), QStringLiteral("**递"), QStringLiteral("增**"), QStringLiteral("，"),
        QStringLiteral("且 $\\frac"), QStringLiteral("{1}{2}$"), QStringLiteral(" 为"), QStringLiteral("所求。\n"),
        QStringLiteral("- 第"), QStringLiteral("一步"), QStringLiteral("：求导"), QStringLiteral("\n"),
    };
    QStringList out = {QStringLiteral("答案：B\n"), QStringLiteral("解析：")};
    for (int i = 0; out.size() < kFragments - 1; ++i) out << tokens[i % tokens.size()];
    out << QStringLiteral("\n全文完。");
    return out;
}

struct Stream {
    AnswerOverlay overlay{OverlayHost{}};
    QStringList parts = fragments();
    QTextBrowser* view = overlay.findChild<QTextBrowser*>(QStringLiteral("overlayView"));
    Stream() { overlay.show(); }
    bool shown() const { return view->toPlainText().trimmed().endsWith(QStringLiteral("全文完。")); }
};

// The fragments come as queued signals do from the model's thread, all
// there at once (a fast connection, or a model that answers in a burst).
void BM_StreamBurst(benchmark::State& state) {
    double stall = 0, shown = 0;
    for (auto _ : state) {
        Stream s;
        QElapsedTimer clock;
        clock.start();
        for (const QString& f : s.parts)
            QMetaObject::invokeMethod(&s.overlay, [&s, f] { s.overlay.append_text(f); }, Qt::QueuedConnection);
        stall = std::max(stall, worst_gap_until([&] { return s.shown(); }));
        shown = std::max(shown, static_cast<double>(clock.elapsed()));
    }
    state.counters["gui_stall_ms"] = stall;
    state.counters["shown_ms"] = shown;
}
BENCHMARK(BM_StreamBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

// One fragment a millisecond (a fast model): at best the answer is whole
// after 6 s.
void BM_StreamPaced(benchmark::State& state) {
    double stall = 0, shown = 0;
    for (auto _ : state) {
        Stream s;
        QElapsedTimer clock;
        clock.start();
        int next = 0;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            if (next < s.parts.size()) s.overlay.append_text(s.parts[next++]);
        });
        feed.start(1);
        stall = std::max(stall, worst_gap_until([&] { return next == s.parts.size() && s.shown(); }));
        shown = std::max(shown, static_cast<double>(clock.elapsed()));
    }
    state.counters["gui_stall_ms"] = stall;
    state.counters["shown_ms"] = shown;
}
BENCHMARK(BM_StreamPaced)->Unit(benchmark::kMillisecond)->Iterations(1);

// A view laying out a text whose picture is a device, a FIFO or a real
// picture: the time until it is laid out.
void BM_ViewPicture(benchmark::State& state) {
    static QTemporaryDir dir;
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    const QString picture = dir.path() + QStringLiteral("/picture.png");
    QImage(800, 600, QImage::Format_RGB32).save(picture);
    const QString paths[] = {picture, QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom"),
                             QStringLiteral("/dev/ptmx"), fifo};
    const QString path = paths[state.range(0)];
    state.SetLabel(path.section('/', -1).toStdString());
    RichTextView view;
    for (auto _ : state) {
        view.setHtml(md_render::to_html(QStringLiteral("如图 ![z](") + path + QStringLiteral(")")));
        view.document()->setTextWidth(500);
        benchmark::DoNotOptimize(view.document()->size());
    }
}
BENCHMARK(BM_ViewPicture)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateRuntime runtime;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
