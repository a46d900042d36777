// The real engines on question images rendered here with a CJK font.

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_samples.h"
#include "test_env.h"

namespace {

using ocr_ai::OcrEngine;
using ocr_samples::comparable;

enum class Kind { PpOcr, Tesseract };
void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::PpOcr ? "PpOcr" : "Tesseract"); }

std::unique_ptr<OcrEngine> engine_of(Kind kind) {
    if (kind == Kind::PpOcr) {
        const auto files = ocr_ai::detail::PpOcrFiles::shipped();
        if (!files.present()) return nullptr;
        return std::make_unique<OcrEngine>(ocr_ai::detail::make_ppocr(files, 1));
    }
    try {
        return std::make_unique<OcrEngine>(ocr_ai::detail::make_tesseract());
    } catch (const ocr_ai::OcrError&) {
        return nullptr;
    }
}

// One engine per backend, made on first use: loading takes seconds, and
// ctest runs each case in a process of its own.
class RealOcr : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() {
        for (auto& e : engines()) e.reset();
    }
    static std::array<std::optional<std::unique_ptr<OcrEngine>>, 2>& engines() {
        static std::array<std::optional<std::unique_ptr<OcrEngine>>, 2> e;
        return e;
    }
    OcrEngine* engine() {
        auto& slot = engines()[int(GetParam())];
        if (!slot) slot = engine_of(GetParam());
        return slot->get();
    }
};

#define NEED_ENGINE()                                                                    \
    if (!engine()) GTEST_SKIP() << "engine not available (models not fetched / no data)"

const ocr_samples::Style kLight16{16, false, 760};
const ocr_samples::Style kDark14{14, true, 640};
// A full-width window capture: not upscaled, and small text for its size.
const ocr_samples::Style kWideDark14{14, true, 1920};

QString read(OcrEngine& e, const QImage& img) { return QString::fromStdString(e.recognize(img).text); }

TEST_P(RealOcr, ReadsTheStemAndEveryOptionOfAChoiceQuestion) {
    NEED_ENGINE();
    const auto q = ocr_samples::choice_question();
    const QStringList options = ocr_samples::choice_options();
    for (const auto& style : {kLight16, kDark14, kWideDark14}) {
        SCOPED_TRACE(style.width);
        const auto r = engine()->recognize(ocr_samples::render(q.lines, style));
        const QString text = QString::fromStdString(r.text);
        const QStringList lines = text.split('\n');
        EXPECT_GT(r.confidence, 0.25);
        EXPECT_LE(r.confidence, 1.0);
        EXPECT_GT(r.seconds, 0.0);
        ASSERT_EQ(lines.size(), 2) << qPrintable(text);
        EXPECT_TRUE(comparable(lines[0]).contains(comparable(QString::fromUtf8("密闭容器放在火上加热"))))
            << qPrintable(text);
        const QString row = comparable(lines[1]);
        if (GetParam() == Kind::Tesseract) {
            // Tesseract garbles short option words; the longest and the
            // letters in order must be there.
            EXPECT_TRUE(row.contains(QString::fromUtf8("无法确定"))) << qPrintable(text);
            EXPECT_GE(row.indexOf('A'), 0) << qPrintable(text);
            EXPECT_LT(row.indexOf('A'), row.indexOf('B')) << qPrintable(text);
            EXPECT_LT(row.indexOf('B'), row.indexOf('C')) << qPrintable(text);
            EXPECT_LT(row.indexOf('C'), row.indexOf('D')) << qPrintable(text);
            continue;
        }
        // Each option as letter, dot and its exact words, in order, and a
        // blank between options.
        int at = -1;
        for (int i = 0; i < options.size(); ++i) {
            const QString want = comparable(QString("%1．%2").arg(QChar('A' + i)).arg(options[i]));
            const int found = row.indexOf(want);
            EXPECT_GT(found, at) << qPrintable(want) << " in " << qPrintable(text);
            at = found;
            if (i > 0) {
                const QRegularExpression blank_before(QString("\\s%1\\s*[．.]").arg(QChar('A' + i)));
                EXPECT_TRUE(lines[1].contains(blank_before)) << "blank before " << char('A' + i) << " in "
                                                             << qPrintable(text);
            }
        }
    }
}

TEST_P(RealOcr, GivesTheSameTextAgainAfterAnotherImageSize) {
    NEED_ENGINE();
    const auto q = ocr_samples::choice_question();
    const QImage first = ocr_samples::render(q.lines, kLight16);
    const QString before = read(*engine(), first);
    read(*engine(), ocr_samples::render(q.lines, {20, false, 1200}));
    read(*engine(), ocr_samples::render({QString::fromUtf8("判断题：地球是圆的。")}, kDark14));
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(read(*engine(), first), before);
}

TEST_P(RealOcr, EmptyPictureGivesNothing) {
    NEED_ENGINE();
    for (const bool dark : {false, true}) {
        const auto r = engine()->recognize(ocr_samples::render({}, {16, dark, 500}));
        EXPECT_EQ(r.text, "");
        EXPECT_EQ(r.confidence, 0.0);
    }
}

// stderr is the crash log: a line per scan would grow it without end.
TEST_P(RealOcr, WritesNothingToStderr) {
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* sink = std::tmpfile();
    ASSERT_TRUE(sink);
    dup2(fileno(sink), 2);
    {
        auto e = engine_of(GetParam());
        if (e) {
            e->recognize(ocr_samples::render(ocr_samples::choice_question().lines, kDark14));
            e->recognize(ocr_samples::render({}, {16, false, 500}));
            QImage strip(3000, 8, QImage::Format_RGB32);
            strip.fill(Qt::black);
            e->recognize(strip);
        }
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) written += char(c);
    std::fclose(sink);
    if (!engine()) GTEST_SKIP() << "engine not available";
    EXPECT_EQ(written, "");
}

INSTANTIATE_TEST_SUITE_P(Engines, RealOcr, ::testing::Values(Kind::PpOcr, Kind::Tesseract),
                         [](const auto& info) { return info.param == Kind::PpOcr ? "PpOcr" : "Tesseract"; });

// What the program itself builds: the shipped models when fetched.
TEST(ShippedOcrEngine, ReadsTheOptionsOfAChoiceQuestion) {
    if (!ocr_ai::detail::PpOcrFiles::shipped().present()) GTEST_SKIP() << "models not fetched";
    OcrEngine engine;
    const QString row = comparable(read(engine, ocr_samples::render(ocr_samples::choice_question().lines, kLight16)));
    for (const QString& option : ocr_samples::choice_options()) EXPECT_TRUE(row.contains(option)) << qPrintable(row);
}

TEST(OcrBackends, FallsBackToTesseractWhenTheModelsAreMissing) {
    std::unique_ptr<ocr_ai::detail::OcrBackend> backend;
    try {
        backend = ocr_ai::detail::make_default({"/nonexistent/det.onnx", "/nonexistent/rec.onnx", "/nonexistent/k.txt"});
    } catch (const ocr_ai::OcrError& e) {
        GTEST_SKIP() << "no Tesseract data: " << e.what();
    }
    OcrEngine engine(std::move(backend));
    EXPECT_TRUE(comparable(read(engine, ocr_samples::render(ocr_samples::choice_question().lines, kLight16)))
                    .contains(QString::fromUtf8("密闭容器")));
}

TEST(OcrBackends, ModelsThatDoNotLoadAreAnError) {
    const auto shipped = ocr_ai::detail::PpOcrFiles::shipped();
    if (!shipped.present()) GTEST_SKIP() << "models not fetched";
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.onnx"), keys = dir.filePath("keys.txt");
    test_support::write_text(junk, "not a model");
    // One key short: every character would come out shifted by one.
    QStringList lines = test_support::read_text(QString::fromStdString(shipped.keys)).split('\n');
    lines.removeLast();
    test_support::write_text(keys, lines.join('\n'));
    const ocr_ai::detail::PpOcrFiles cases[] = {
        {junk.toStdString(), shipped.rec, shipped.keys},
        {shipped.det, junk.toStdString(), shipped.keys},
        {shipped.det, shipped.rec, keys.toStdString()},
    };
    for (const auto& files : cases) {
        EXPECT_THROW(ocr_ai::detail::make_ppocr(files, 1), ocr_ai::OcrError) << files.det << " " << files.rec;
        EXPECT_THROW(ocr_ai::detail::make_default(files), ocr_ai::OcrError) << "present but broken: no fallback";
    }
}

TEST(SolvaraOcrTool, PrintsConfidenceSecondsAndTextPerImage) {
    if (!ocr_ai::detail::PpOcrFiles::shipped().present()) GTEST_SKIP() << "models not fetched";
    QTemporaryDir dir;
    const QString image = dir.filePath("q.png");
    ASSERT_TRUE(ocr_samples::render(ocr_samples::choice_question().lines, kLight16).save(image));
    const QString tool = test_support::built_program("solvara-ocr");

    QProcess p;
    p.start(tool, {image, dir.filePath("missing.png"), image});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1) << "an unreadable image fails the run, the others are still read";
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    ASSERT_GE(out.size(), 6);
    const QRegularExpression header("^== (.+)  confidence (0\\.\\d{3}|1\\.000)  (\\d+\\.\\d{3}) s$");
    for (int at : {0, 3}) {
        const auto m = header.match(out[at]);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(out[at]);
        EXPECT_EQ(m.captured(1), image);
        EXPECT_TRUE(comparable(out[at + 2]).contains(QString::fromUtf8("无法确定"))) << qPrintable(out[at + 2]);
    }
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("missing.png"));

    p.start(tool, QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
}

}  // namespace
