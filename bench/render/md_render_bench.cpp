// Rendering speed of answer texts. The overlay re-renders the whole answer
// as it streams in, so the warm-cache figure is the one that matters; the
// hostile inputs show that no text costs more than a bounded, linear time.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <iterator>

#include "md_render/md_render.h"
#include "private_runtime.h"

namespace {

// About 3 KB of UTF-8 in the shape of a model's worked answer, with 10
// formulas (4 of them fractions, one display formula).
QString answer_3kb() {
    const QString head = QString::fromUtf8(
        "答案：B 下降的直线\n"
        "### 解析\n"
        "由题意，直线的斜率为 $k = \\frac{y_2 - y_1}{x_2 - x_1}$，代入两点坐标可得 **斜率小于零**。\n"
        "1. 先求出 $\\Delta x$ 与 $\\Delta y$；\n"
        "2. 再判断符号，*注意* 分母不能为零。\n"
        "$$\\sqrt[3]{x^{2}+1} \\le \\frac{a+b}{2}$$\n"
        "> 提示：函数 $f(x)=\\sin x \\cdot \\cos x$ 的最大值为 $\\frac{1}{2}$。\n"
        "| 选项 | 结论 |\n|---|---|\n| A | 上升 |\n| B | 下降 |\n"
        "因此 \\( \\alpha + \\beta = \\pi \\)，而 $x \\in [0, 2\\pi)$ 时，$\\frac{\\pi}{4}$ 为所求，"
        "且 $a^{2}+b^{2}=c^{2}$。\n");
    const QString prose = QString::fromUtf8(
        "- 补充说明：以上推理对任意实数均成立，`code` 与 [链接](http://x) 仅作示例，**关键** 在于判断符号。\n");
    QString md = head;
    while (md.toUtf8().size() < 3000) md += prose;
    return md;
}

void BM_ToHtmlWarm(benchmark::State& state) {
    const QString md = answer_3kb();
    md_render::to_html(md);  // draw the fraction pictures once
    for (auto _ : state) benchmark::DoNotOptimize(md_render::to_html(md));
    state.counters["bytes"] = md.toUtf8().size();
}
BENCHMARK(BM_ToHtmlWarm)->Unit(benchmark::kMicrosecond);

void BM_ToHtmlNoFormulas(benchmark::State& state) {
    QString md = answer_3kb();
    md.remove(QLatin1Char('$'));
    md.replace(QLatin1String("\\("), QLatin1String("("));
    for (auto _ : state) benchmark::DoNotOptimize(md_render::to_html(md));
}
BENCHMARK(BM_ToHtmlNoFormulas)->Unit(benchmark::kMicrosecond);

// First sight of a fraction: draw, encode and write the picture.
void BM_FractionColdDraw(benchmark::State& state) {
    static int n = 0;  // never the same fraction twice, across repetitions too
    for (auto _ : state)
        benchmark::DoNotOptimize(md_render::latex_to_html(QStringLiteral("\\frac{%1}{x+1}").arg(++n)));
}
BENCHMARK(BM_FractionColdDraw)->Unit(benchmark::kMicrosecond);

// Hostile answers of the sizes seen in the field, and the worst shapes
// within the Markdown bound (md_render::kMarkdownChars): the time one
// to_html takes, which is how long a view of such a text stands still
// before Qt lays it out.
struct Hostile {
    const char* name;
    QString (*make)();
};

QString repeated(const char* unit, int n) { return QString::fromUtf8(unit).repeated(n); }

const Hostile kHostile[] = {
    {"20000_display_formulas", [] { return repeated("$$x^2+1$$\n", 20000); }},
    {"50000_unbalanced_dollars", [] { return repeated("$$x ", 50001); }},
    {"100000_nested_roots",
     [] { return "$$" + repeated("\\sqrt{", 100000) + "x" + repeated("}", 100000) + "$$"; }},
    {"100000_root_indices_unclosed", [] { return "$$" + repeated("\\sqrt[", 100000) + "$$"; }},
    {"5MB_answer", [] { return repeated("- 第一行**加粗** `code` $\\frac{a}{b}+x^2$ 文字\n", 125000); }},
    {"3000_distinct_fractions",
     [] {
         QString s;
         for (int i = 0; i < 3000; ++i) s += QStringLiteral("$\\frac{%1}{x+1}$ ").arg(i);
         return s;
     }},
    // Within the bound: what is rendered in full.
    {"bound_display_formulas", [] { return repeated("$$x^2+1$$\n", md_render::kMarkdownChars / 10); }},
    {"bound_superscript_chain", [] { return "$$" + repeated("x^", md_render::kMarkdownChars / 2 - 2) + "$$"; }},
    {"bound_nested_roots",
     [] {
         const int n = md_render::kMarkdownChars / 8;
         return "$$" + repeated("\\sqrt{", n) + "x" + repeated("}", n) + "$$";
     }},
    {"bound_inline_formulas", [] { return repeated("$x^2$ ", md_render::kMarkdownChars / 6); }},
};

void BM_Hostile(benchmark::State& state) {
    const Hostile& h = kHostile[state.range(0)];
    state.SetLabel(h.name);
    const QString md = h.make();
    // One iteration: the first rendering, fraction pictures drawn, as a view
    // first shows the text.
    for (auto _ : state) benchmark::DoNotOptimize(md_render::to_html(md));
    state.counters["chars"] = md.size();
}
BENCHMARK(BM_Hostile)->DenseRange(0, std::size(kHostile) - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CleanText(benchmark::State& state) {
    const QString text = QString::fromUtf8("12:30\n电量 85%\n第3题\n") + answer_3kb();
    for (auto _ : state) benchmark::DoNotOptimize(md_render::clean_text(text));
}
BENCHMARK(BM_CleanText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateRuntime runtime;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
