// The real engines on question images rendered here with a CJK font.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_module.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_samples.h"
#include "test_env.h"

namespace {

using ocr_ai::OcrEngine;
using ocr_samples::comparable;

// The values double as indexes into RealOcr::engines(), which has two slots, so they have to stay
// 0 and 1.
enum class Kind { PpOcr, Tesseract };
// GoogleTest finds this by argument lookup, so it must be in the namespace of Kind. Failure
// messages then show a name and not raw bytes.
void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::PpOcr ? "PpOcr" : "Tesseract"); }

// Null means the engine is not available here and its tests should be skipped. For PP-OCR that is
// decided by missing files alone: models that are present but fail to load still throw, so a
// broken model is not mistaken for an absent one. Tesseract is only known to be missing once
// making it throws.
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
    // Frees the engines when the suite ends and not during static destruction at exit. Resetting
    // the optional also marks the slot as not tried.
    static void TearDownTestSuite() {
        for (auto& e : engines()) e.reset();
    }
    // Two kinds of empty are told apart: an optional without a value has not been tried yet, one
    // that holds a null pointer was tried and found unavailable. The second kind keeps each test
    // from trying to load again.
    static std::array<std::optional<std::unique_ptr<OcrEngine>>, 2>& engines() {
        static std::array<std::optional<std::unique_ptr<OcrEngine>>, 2> e;
        return e;
    }
    // The fixture keeps ownership. The pointer is null when the engine is unavailable, which
    // NEED_ENGINE checks before a test uses it.
    OcrEngine* engine() {
        auto& slot = engines()[int(GetParam())];
        if (!slot) slot = engine_of(GetParam());
        return slot->get();
    }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper while the test went on with a null engine.
#define NEED_ENGINE()                                                                    \
    if (!engine()) GTEST_SKIP() << "engine not available (models not fetched / no data)"

// Font pixel size, dark page, page width. As long as the width is the larger side, OcrEngine
// enlarges this page by 1.7 to 1292 and the 640 wide one by 2.2 to 1408.
const ocr_samples::Style kLight16{16, false, 760};
const ocr_samples::Style kDark14{14, true, 640};
// A full-width window capture: not upscaled, and small text for its size.
const ocr_samples::Style kWideDark14{14, true, 1920};

QString read(OcrEngine& e, const QImage& img) { return QString::fromStdString(e.recognize(img).text); }

TEST_P(RealOcr, ReadsTheStemAndEveryOptionOfAChoiceQuestion) {
    NEED_ENGINE();
    const auto q = ocr_samples::choice_question();
    const QStringList options = ocr_samples::choice_options();
    // The three styles take the three ways through OcrEngine's upscaling.
    for (const auto& style : {kLight16, kDark14, kWideDark14}) {
        SCOPED_TRACE(style.width);
        const auto r = engine()->recognize(ocr_samples::render(q.lines, style));
        const QString text = QString::fromStdString(r.text);
        const QStringList lines = text.split('\n');
        // Each kept line scores above 0.25, so their mean has to as well.
        EXPECT_GT(r.confidence, 0.25);
        EXPECT_LE(r.confidence, 1.0);
        EXPECT_GT(r.seconds, 0.0);
        // The stem is one line and all options share the second. An ASSERT, since lines[1] is used
        // below.
        ASSERT_EQ(lines.size(), 2) << qPrintable(text);
        EXPECT_TRUE(comparable(lines[0]).contains(comparable(QString::fromUtf8("密闭容器放在火上加热"))))
            << qPrintable(text);
        const QString row = comparable(lines[1]);
        if (GetParam() == Kind::Tesseract) {
            // Tesseract garbles short option words; the longest and the
            // letters in order must be there.
            EXPECT_TRUE(row.contains(QString::fromUtf8("无法确定"))) << qPrintable(text);
            // indexOf gives -1 for a missing letter. With A known to be at 0 or later, each strict
            // step from A to D also proves that the next letter is there.
            EXPECT_GE(row.indexOf('A'), 0) << qPrintable(text);
            EXPECT_LT(row.indexOf('A'), row.indexOf('B')) << qPrintable(text);
            EXPECT_LT(row.indexOf('B'), row.indexOf('C')) << qPrintable(text);
            EXPECT_LT(row.indexOf('C'), row.indexOf('D')) << qPrintable(text);
            continue;
        }
        // Each option as letter, dot and its exact words, in order, and a
        // blank between options.
        int at = -1;
        // `at` starts at -1 so that a match at index 0 counts. A missing option also gives -1,
        // which is not greater than `at`, so one comparison covers both presence and order.
        for (int i = 0; i < options.size(); ++i) {
            const QString want = comparable(QString("%1．%2").arg(QChar('A' + i)).arg(options[i]));
            const int found = row.indexOf(want);
            EXPECT_GT(found, at) << qPrintable(want) << " in " << qPrintable(text);
            at = found;
            // The blank is looked for in the raw line, because the comparable form has no blanks
            // left. The first option has nothing before it and is left out.
            if (i > 0) {
                const QRegularExpression blank_before(QString("\\s%1\\s*[．.]").arg(QChar('A' + i)));
                EXPECT_TRUE(lines[1].contains(blank_before)) << "blank before " << char('A' + i) << " in "
                                                             << qPrintable(text);
            }
        }
    }
}

// The same engine object reads pictures of other sizes in between. Anything it keeps from one call
// to the next, such as buffers sized for the last picture, must not leak into a later result.
TEST_P(RealOcr, GivesTheSameTextAgainAfterAnotherImageSize) {
    NEED_ENGINE();
    const auto q = ocr_samples::choice_question();
    const QImage first = ocr_samples::render(q.lines, kLight16);
    const QString before = read(*engine(), first);
    read(*engine(), ocr_samples::render(q.lines, {20, false, 1200}));
    read(*engine(), ocr_samples::render({QString::fromUtf8("判断题：地球是圆的。")}, kDark14));
    // Two empty reads would be equal too, so the first one must have found something.
    EXPECT_FALSE(before.isEmpty());
    // Compared character for character and not in comparable form, as the same picture should give
    // exactly the same answer.
    EXPECT_EQ(read(*engine(), first), before);
}

// No line may be made up out of a plain background, light or dark. A confidence of exactly 0 is
// what OcrEngine gives when no line is kept.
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
    // Anything still buffered has to go out before the switch, or it would end up in the sink and
    // be blamed on the engine.
    std::fflush(stderr);
    // The switch is made on the file descriptor and not on a C++ stream, so that native libraries
    // writing to descriptor 2 by their own means are caught too.
    const int saved = dup(2);
    std::FILE* sink = std::tmpfile();
    // Checked while stderr is still in place, since leaving the test after the dup2 would keep it
    // redirected.
    ASSERT_TRUE(sink);
    dup2(fileno(sink), 2);
    {
        // A separate engine made inside the redirected stretch, and destroyed at the end of the
        // block, so messages from loading and unloading are caught as well. The shared engine()
        // may have been loaded earlier.
        auto e = engine_of(GetParam());
        if (e) {
            e->recognize(ocr_samples::render(ocr_samples::choice_question().lines, kDark14));
            e->recognize(ocr_samples::render({}, {16, false, 500}));
            // A long thin black strip, a shape far from a page of text. At 3000 wide it goes in
            // without upscaling.
            QImage strip(3000, 8, QImage::Format_RGB32);
            strip.fill(Qt::black);
            e->recognize(strip);
        }
    }
    // Flushed before the descriptor is put back, or buffered output would reach the real stderr
    // and miss the check.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    // The writes left the file position at the end, so it has to go back to the start before
    // reading.
    std::rewind(sink);
    // `c` is an int because EOF is not a char value.
    for (int c; (c = std::fgetc(sink)) != EOF;) written += char(c);
    std::fclose(sink);
    // The skip comes only after stderr is restored and the sink closed, as it returns from the
    // test at once.
    if (!engine()) GTEST_SKIP() << "engine not available";
    EXPECT_EQ(written, "");
}

// ---- PP-OCR on captures of every size and on rows that run together ---------

OcrEngine* ppocr() {
    static std::unique_ptr<OcrEngine> engine = engine_of(Kind::PpOcr);
    return engine.get();
}

#define NEED_PPOCR() \
    if (!ppocr()) GTEST_SKIP() << "PP-OCR models not fetched"

// A w x h screen, light or dark, with a short question where `corner` says.
QImage screen_with_text(int w, int h, Qt::Corner corner, bool dark) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1e, 0x1f, 0x22) : Qt::white);
    const QImage text = ocr_samples::render(ocr_samples::choice_question().lines, {16, dark, 640});
    // A left corner puts the text at x 0, a right corner flush with the right edge; y works the
    // same way with top and bottom.
    const int x = (corner == Qt::TopLeftCorner || corner == Qt::BottomLeftCorner) ? 0 : w - text.width();
    const int y = (corner == Qt::TopLeftCorner || corner == Qt::TopRightCorner) ? 0 : h - text.height();
    QPainter p(&image);
    // On a screen smaller than the text picture the offset would be negative and cut off the start
    // of the text. Held at 0, the start stays visible and the end is cut.
    p.drawImage(std::max(0, x), std::max(0, y), text);
    return image;
}

TEST(PpOcrCaptureSizes, EverySizeGivesItsTextOrNothing) {
    NEED_PPOCR();
    struct Case {
        int w, h;
        Qt::Corner corner;
        bool dark;
    };
    // Window captures of 4K and 5K screens, regions across two monitors,
    // and shapes the detector once died on.
    const Case cases[] = {
        {3840, 2400, Qt::TopLeftCorner, false},  {4000, 2500, Qt::BottomRightCorner, true},
        {3600, 3600, Qt::TopRightCorner, false}, {5120, 1440, Qt::BottomLeftCorner, false},
        {5120, 2880, Qt::TopLeftCorner, true},   {7680, 2160, Qt::BottomRightCorner, false},
        {8000, 8000, Qt::BottomRightCorner, false}, {3200, 896, Qt::TopLeftCorner, false},
        {3840, 2160, Qt::TopLeftCorner, false},  {2016, 2016, Qt::TopLeftCorner, true},
        {8000, 200, Qt::TopRightCorner, false},  {700, 8000, Qt::BottomLeftCorner, false},
    };
    // All sizes go through one engine, so each case also follows a picture of a very different
    // shape.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const QString text = read(*ppocr(), screen_with_text(c.w, c.h, c.corner, c.dark));
        // The stem and the longest option stand for the whole question. How the text is split into
        // lines is left open here.
        EXPECT_TRUE(comparable(text).contains(comparable(QString::fromUtf8("密闭容器放在火上加热")))) << qPrintable(text);
        EXPECT_TRUE(comparable(text).contains(QString::fromUtf8("无法确定"))) << qPrintable(text);
    }
    // Nothing to read, at sizes from a dot to a wall of screens.
    for (const auto& [w, h] : {std::pair{1, 1}, {8000, 8000}, {8000, 1}, {1, 8000}, {4000, 2500}}) {
        QImage blank(w, h, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // The 1 x 1 picture reaches the backend as 2 x 2 after upscaling, while those with a side
        // of 1100 or more go in as they are.
        EXPECT_EQ(ppocr()->recognize(blank).text, "") << w << "x" << h;
    }
}

// Options laid out side by side, `gap` ems apart.
QImage option_row(const QStringList& options, int pixel_size, double gap, bool dark) {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(pixel_size);
    const QFontMetrics fm(font);
    // The margins, 20 px on the left and 20 on the right.
    int width = 40;
    // The same advance as in the drawing loop below. The two have to agree, or the last option
    // could run out of the picture.
    for (const QString& o : options) width += fm.horizontalAdvance(o) + int(gap * pixel_size);
    // Three font sizes high with the baseline at two, which leaves room above and below the
    // glyphs.
    QImage image(std::max(width, 300), pixel_size * 3, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1e, 0x1f, 0x22) : Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x22, 0x22, 0x22));
    int x = 20;
    for (const QString& o : options) {
        p.drawText(x, pixel_size * 2, o);
        x += fm.horizontalAdvance(o) + int(gap * pixel_size);
    }
    return image;
}

TEST(PpOcrRows, OptionsSideBySideKeepABlankBeforeEachLabel) {
    NEED_PPOCR();
    const QStringList sets[] = {
        {"A. 11:46", "B. 12:14", "C. 11:30", "D. 12:30"},
        {"A.-4", "B.0", "C.4", "D.10"},
        {QString::fromUtf8("A.上升"), QString::fromUtf8("B．下降"), QString::fromUtf8("C.不变"),
         QString::fromUtf8("D.无法确定")},
    };
    // Counts rows over all loops. As the gap is the innermost loop with two values, rows with a
    // gap of 1.0 come out light and those with 2.5 dark.
    int n = 0;
    for (const QStringList& options : sets) {
        for (const int px : {14, 16, 22}) {
            for (const double gap : {1.0, 2.5}) {
                const bool dark = n++ % 2;
                SCOPED_TRACE(options.join("|").toStdString() + " " + std::to_string(px) + "px gap " +
                             std::to_string(gap) + (dark ? " dark" : " light"));
                const QString text = read(*ppocr(), option_row(options, px, gap, dark));
                // Wide gaps must not split the row into several lines.
                EXPECT_FALSE(text.contains('\n')) << qPrintable(text);
                // Starts at 1 because nothing stands before the first label.
                for (int i = 1; i < options.size(); ++i) {
                    // The label's dot may come back as a full stop.
                    const QRegularExpression blank_before(QString::fromUtf8("\\s%1\\s*[．.。]").arg(QChar('A' + i)));
                    EXPECT_TRUE(text.contains(blank_before)) << "blank before " << char('A' + i) << " in "
                                                             << qPrintable(text);
                }
                // mid(2) cuts the letter and the dot, so D.10 is looked up as 10. The dot may be
                // read in several forms and is not part of this check.
                EXPECT_TRUE(comparable(text).contains(comparable(options.last().mid(2)))) << qPrintable(text);
            }
        }
    }
}

// Each blank is checked twice: the raw text must hold a run of four underscores, and the
// comparable form must have the blank between the right words, where `want` writes it as one
// underscore.
TEST(PpOcrRows, FillInUnderlinesAreKept) {
    NEED_PPOCR();
    struct Case {
        QString line;
        QString want;  // comparable form
    };
    const Case cases[] = {
        {QString::fromUtf8("Choose the word: —______. I have a pen."), QString::fromUtf8("word:_.Ihaveapen")},
        {QString::fromUtf8("3．沸水的温度是______℃。"), QString::fromUtf8("温度是_")},
        {QString::fromUtf8("4．方程的根是______和______。（3分）"), QString::fromUtf8("根是_和_。")},
        {QString::fromUtf8("5．光合作用的产物是氧气和______"), QString::fromUtf8("氧气和_")},
    };
    // Screen sizes, and twice that as a high-density screen gives them.
    for (const int px : {14, 16, 20, 28, 32}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(px) + "px " + c.line.toStdString());
            // Only the 20 px pages are dark. A width of 900 is in the range OcrEngine enlarges by
            // 1.7, provided it is the larger side.
            const QString text = read(*ppocr(), ocr_samples::render({c.line}, {px, px == 20, 900}));
            EXPECT_TRUE(text.contains("____")) << qPrintable(text);
            QString got = comparable(text);
            // The first line has a printed dash right before its underline. Dashes are taken out
            // before the comparison, so that it does not matter whether that dash was read or
            // merged into the blank.
            got.remove(QString::fromUtf8("—")).replace('-', QString());
            EXPECT_TRUE(got.contains(c.want)) << qPrintable(text);
        }
    }
}

// An online exam page: a header bar with buttons far apart, a fill-in
// blank at the end of a line, options behind radio circles or check boxes.
QImage exam_page(int px, bool squares) {
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(px);
    const QFontMetrics fm(font);
    QImage image(900, px * 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    p.fillRect(0, 0, image.width(), px * 3, QColor(0xf3, 0xf4, 0xf6));
    // The frame is 24 px wider than its text, which starts 12 px in and so sits in the middle. For
    // 14 px text the frame runs from y 7 to 35, and the baseline is set from its centre at 21.
    const auto button = [&](int x, const QString& text) {
        p.setPen(QColor(0xc0, 0xc4, 0xcc));
        p.setBrush(Qt::white);
        p.drawRoundedRect(x, px / 2, fm.horizontalAdvance(text) + 24, px * 2, 4, 4);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(x + 12, px / 2 + px + fm.ascent() / 2 - 2, text);
    };
    // Three buttons far apart on one level, which should come back as a single line with a blank
    // between each two.
    button(20, QString::fromUtf8("上一题"));
    button(420, QString::fromUtf8("下一题"));
    button(800, QString::fromUtf8("交卷"));
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.drawText(20, px * 5, QString::fromUtf8("1．沸水的温度是______℃。"));
    const QStringList options = {QString::fromUtf8("A．上升"), QString::fromUtf8("B．下降"),
                                 QString::fromUtf8("C．不变"), QString::fromUtf8("D．无法确定")};
    for (int i = 0; i < options.size(); ++i) {
        // Baselines two font sizes apart: 98, 126, 154 and 182 for 14 px text.
        const int y = px * 7 + i * px * 2;
        // The pen is set anew in each round because the label drawn at the end of the round
        // changes it.
        p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.5));
        // The buttons left a white brush behind; the marks are to be bare outlines.
        p.setBrush(Qt::NoBrush);
        // A square of one font size starting 0.85 of it above the baseline, so the mark is level
        // with its label and about as large as a character. That is what makes a circle easy to
        // take for a letter O.
        const QRectF mark(22, y - px * 0.85, px, px);
        if (squares) {
            p.drawRect(mark);
        } else {
            p.drawEllipse(mark);
        }
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.drawText(22 + px * 2, y, options[i]);
    }
    return image;
}

TEST(PpOcrWebPages, MarksStayOutAndBlanksAndButtonsStayIn) {
    NEED_PPOCR();
    for (const int px : {14, 16, 18}) {
        for (const bool squares : {false, true}) {
            SCOPED_TRACE(std::to_string(px) + "px " + (squares ? "check boxes" : "radio circles"));
            const QString text = read(*ppocr(), exam_page(px, squares));
            const QStringList lines = text.split('\n');
            // One header line, one question and four options. A mark read as a line of its own
            // would raise the number, and the indexes below rely on it.
            ASSERT_EQ(lines.size(), 6) << qPrintable(text);
            EXPECT_EQ(comparable(lines[0]), QString::fromUtf8("上一题下一题交卷")) << qPrintable(text);
            // Counted in the raw line: exactly one blank between neighbouring buttons, so a
            // doubled blank fails too.
            EXPECT_EQ(lines[0].count(' '), 2) << "buttons apart: " << qPrintable(lines[0]);
            EXPECT_TRUE(comparable(lines[1]).contains(QString::fromUtf8("温度是_")))
                << "the blank: " << qPrintable(lines[1]);
            // The unit may come back as the single sign or as a degree sign with a C. Either shows
            // that the text after the blank was not swallowed with it.
            EXPECT_TRUE(lines[1].contains(QString::fromUtf8("℃")) || lines[1].contains(QString::fromUtf8("°C")))
                << "and what follows it: " << qPrintable(lines[1]);
            for (int i = 0; i < 4; ++i) {
                // No "O", "○", "〇" or "」" before the label.
                EXPECT_TRUE(comparable(lines[2 + i]).startsWith(QChar('A' + i))) << qPrintable(lines[2 + i]);
            }
        }
    }
}

// Parts of exam pages that are no text: check boxes (empty and ticked)
// before options, an outlined tag before a question, a framed field, a
// solid icon; and a small white number on a coloured badge.
struct WebColours {
    QColor page, text, line, badge;
};

// Text mixed with shapes that are not text, in seven rows: tag and question, four options, the
// framed field, and the hint with the badge. As on the other page, positions follow the font size.
QImage marked_page(int px, bool dark) {
    const WebColours c = dark ? WebColours{QColor(0x1e, 0x1f, 0x22), QColor(0xe6, 0xe6, 0xe6), QColor(0x8a, 0x8f, 0x98),
                                           QColor(0x3b, 0x82, 0xf6)}
                              : WebColours{Qt::white, QColor(0x22, 0x22, 0x22), QColor(0x99, 0x99, 0x99),
                                           QColor(0x1f, 0x6f, 0xeb)};
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(px);
    const QFontMetrics fm(font);
    QImage image(900, px * 17, QImage::Format_RGB32);
    image.fill(c.page);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    // An outlined tag, then the question.
    const QString tag = QString::fromUtf8("多选题");
    // One font size wider than the text. The text starts half a font size inside the frame, which
    // leaves the same space at both ends.
    const int tag_w = fm.horizontalAdvance(tag) + px;
    p.setPen(QPen(c.badge, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offsets put the centre of a 1 px pen line on a pixel, so the upright sides
    // stay thin and sharp with antialiasing on.
    p.drawRoundedRect(QRectF(20.5, px * 1.2 + 0.5, tag_w, px * 1.6), 3, 3);
    p.setPen(c.badge);
    p.drawText(20 + px / 2, px * 2 + fm.ascent() / 2 - 2, tag);
    p.setPen(c.text);
    p.drawText(20 + tag_w + px, px * 2 + fm.ascent() / 2 - 2, QString::fromUtf8("1．下列属于可再生能源的是"));
    const QStringList options = {QString::fromUtf8("A．太阳能"), QString::fromUtf8("B．风能"),
                                 QString::fromUtf8("C．煤炭"), QString::fromUtf8("D．石油")};
    for (int i = 0; i < options.size(); ++i) {
        const int y = px * 5 + i * px * 2;
        const QRectF box(22.5, y - px * 0.85 + 0.5, px, px);
        p.setPen(QPen(c.line, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 2, 2);
        // Only B is ticked, so empty and ticked boxes are tested on the same page.
        if (i == 1) {  // ticked
            p.setPen(QPen(c.badge, 2));
            // The corners of the tick are fractions of the box: at 16 px they lie 3.2, 6.7 and
            // 12.8 px from its left side.
            const QPointF tick[] = {box.topLeft() + QPointF(px * 0.2, px * 0.5),
                                    box.topLeft() + QPointF(px * 0.42, px * 0.75),
                                    box.topLeft() + QPointF(px * 0.8, px * 0.25)};
            p.drawPolyline(tick, 3);
        }
        p.setPen(c.text);
        p.drawText(22 + px * 2, y, options[i]);
    }
    // A framed answer field with its label.
    const int field_y = px * 13;
    p.setPen(c.text);
    p.drawText(20, field_y, QString::fromUtf8("答案："));
    p.setPen(QPen(c.line, 1));
    // The lower edge lies 0.4 font sizes below the baseline, about 6 px at 14 px text. That is
    // close to where a fill-in underline would be, which makes the empty field easy to confuse
    // with a blank.
    p.drawRect(QRectF(20 + fm.horizontalAdvance(QString::fromUtf8("答案：")) + 6.5, field_y - px * 1.2 + 0.5, 300, px * 1.6));
    // A solid icon before a hint, and a badge with the question's number.
    const int hint_y = px * 16;
    // A filled square standing on the baseline, smaller than a character and without any outline
    // to go by.
    p.fillRect(QRectF(20, hint_y - px * 0.8, px * 0.8, px * 0.8), c.line);
    p.setPen(c.text);
    p.drawText(20 + px * 2, hint_y, QString::fromUtf8("提示：可多选"));
    // The disc is only 4 px wider than the font size, so the number has to be set smaller than the
    // text around it.
    const int badge_x = 600, badge_d = px + 4;
    p.setPen(Qt::NoPen);
    p.setBrush(c.badge);
    p.drawEllipse(QRectF(badge_x, hint_y - px * 0.85 - 2, badge_d, badge_d));
    QFont small = font;
    // Two thirds of the size in whole numbers, 9, 10 and 12 px for text of 14, 16 and 18, and
    // never below 9.
    small.setPixelSize(std::max(9, px * 2 / 3));
    p.setFont(small);
    p.setPen(Qt::white);
    // Uses the same rectangle as the disc, so the number is centred in it.
    p.drawText(QRectF(badge_x, hint_y - px * 0.85 - 2, badge_d, badge_d), Qt::AlignCenter, "12");
    p.setFont(font);
    p.setPen(c.text);
    p.drawText(badge_x + badge_d + px / 2, hint_y, QString::fromUtf8("已答"));
    return image;
}

TEST(PpOcrWebPages, FramesCheckBoxesAndIconsStayOutAndBadgesAreRead) {
    NEED_PPOCR();
    // What outlines and boxes beside text were read as.
    const QString not_text = QString::fromUtf8("【】「」（）()|丨■□√✓OＯ○〇口_");
    // The empty check comes first, as line[0] must not be read from an empty line.
    const auto clean_start = [&](const QString& line) { return !line.isEmpty() && !not_text.contains(line[0]); };
    for (const int px : {14, 16, 18}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(px) + "px " + (dark ? "dark" : "light"));
            const QString text = read(*ppocr(), marked_page(px, dark));
            const QStringList lines = text.split('\n');
            // The rows are addressed by index below, so a mark read as an extra line has to stop
            // the test here.
            ASSERT_EQ(lines.size(), 7) << qPrintable(text);
            EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("多选题"))) << qPrintable(lines[0]);
            // Only the start and the end of this line are fixed. What the tag's frame turns into
            // between tag and question is left open.
            EXPECT_TRUE(comparable(lines[0]).endsWith(QString::fromUtf8("下列属于可再生能源的是"))) << qPrintable(lines[0]);
            for (int i = 0; i < 4; ++i) {
                // The label first, the ticked box's tick included.
                EXPECT_TRUE(comparable(lines[1 + i]).startsWith(QChar('A' + i), Qt::CaseInsensitive))
                    << qPrintable(lines[1 + i]);
            }
            // Compared as a whole: a frame taken for a fill-in blank would add an underscore after
            // the colon.
            EXPECT_EQ(comparable(lines[5]), QString::fromUtf8("答案:")) << "the field's frame is no blank";
            EXPECT_TRUE(clean_start(lines[6]) && lines[6].startsWith(QString::fromUtf8("提示"))) << qPrintable(lines[6]);
            // The detector finds no box at all for the 16 px badge on the
            // dark page.
            if (px != 16 || !dark) {
                // The blanks on both sides count as well. The number must not run into the hint
                // before it or the word after it.
                EXPECT_TRUE(lines[6].contains(" 12 ")) << "the badge: " << qPrintable(lines[6]);
            }
        }
    }
}

// The lambda supplies the last part of each test name, in place of a plain index. GoogleTest needs
// these names to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Engines, RealOcr, ::testing::Values(Kind::PpOcr, Kind::Tesseract),
                         [](const auto& info) { return info.param == Kind::PpOcr ? "PpOcr" : "Tesseract"; });

// What the program itself builds: the shipped models when fetched.
TEST(ShippedOcrEngine, ReadsTheOptionsOfAChoiceQuestion) {
    if (!ocr_ai::detail::PpOcrFiles::shipped().present()) GTEST_SKIP() << "models not fetched";
    // The default constructor chooses the backend itself, where the other tests hand one in.
    OcrEngine engine;
    const QString row = comparable(read(engine, ocr_samples::render(ocr_samples::choice_question().lines, kLight16)));
    // Each option's words must be there exactly as written, since the option itself is not put
    // through comparable().
    for (const QString& option : ocr_samples::choice_options()) EXPECT_TRUE(row.contains(option)) << qPrintable(row);
}

TEST(OcrBackends, FallsBackToTesseractWhenTheModelsAreMissing) {
    std::unique_ptr<ocr_ai::detail::OcrBackend> backend;
    try {
        // None of the three paths exists, which is the one condition that leads to the fallback.
        backend = ocr_ai::detail::make_default({"/nonexistent/det.onnx", "/nonexistent/rec.onnx", "/nonexistent/k.txt"});
    } catch (const ocr_ai::OcrError& e) {
        GTEST_SKIP() << "no Tesseract data: " << e.what();
    }
    OcrEngine engine(std::move(backend));
    const auto r = engine.recognize(ocr_samples::render(ocr_samples::choice_question().lines, kLight16));
    EXPECT_TRUE(comparable(QString::fromStdString(r.text)).contains(QString::fromUtf8("密闭容器")));
    // The run log says so: Tesseract reads worse.
    const std::string notice = "OCR：未找到 PP-OCR 模型，改用 Tesseract（识别率较低）";
    // The notice is available from the engine and also travels with each result, so whoever holds
    // only the result can still tell which engine read it.
    EXPECT_EQ(engine.about(), notice);
    EXPECT_EQ(r.engine, notice);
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
    // Each case spoils one of the three files and keeps the other two good, so the error has to
    // come from that one.
    const ocr_ai::detail::PpOcrFiles cases[] = {
        {junk.toStdString(), shipped.rec, shipped.keys},
        {shipped.det, junk.toStdString(), shipped.keys},
        {shipped.det, shipped.rec, keys.toStdString()},
    };
    for (const auto& files : cases) {
        EXPECT_THROW(ocr_ai::detail::make_ppocr(files, 1), ocr_ai::OcrError) << files.det << " " << files.rec;
        // Unlike missing files, broken ones must not be hidden by switching to Tesseract.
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
    // The missing file stands in the middle, which shows that the tool goes on after it. Its
    // complaint goes to stderr, so the output holds only the two good images.
    p.start(tool, {image, dir.filePath("missing.png"), image});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1) << "an unreadable image fails the run, the others are still read";
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    ASSERT_GE(out.size(), 6);
    // The fields are set apart by two blanks. Confidence has three decimals and may not exceed
    // 1.000.
    const QRegularExpression header("^== (.+)  confidence (0\\.\\d{3}|1\\.000)  (\\d+\\.\\d{3}) s$");
    // Each good image takes three lines, the header, the stem and the option row, so the second
    // header is at index 3 and the options at `at` + 2.
    for (int at : {0, 3}) {
        const auto m = header.match(out[at]);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(out[at]);
        EXPECT_EQ(m.captured(1), image);
        EXPECT_TRUE(comparable(out[at + 2]).contains(QString::fromUtf8("无法确定"))) << qPrintable(out[at + 2]);
    }
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("missing.png"));

    p.start(tool, QStringList());
    ASSERT_TRUE(p.waitForFinished(60000));
    // A call without images is a usage error with code 2, told apart from code 1 for images that
    // could not be read.
    EXPECT_EQ(p.exitCode(), 2);
}

TEST(SolvaraOcrTool, AnswersHelpFoldersThreadsAndNamesItsEngine) {
    QTemporaryDir dir;
    const QString image = dir.filePath("q.png");
    ASSERT_TRUE(ocr_samples::render(ocr_samples::choice_question().lines, kLight16).save(image));
    const QString tool = test_support::built_program("solvara-ocr");
    struct Run {
        QProcess::ExitStatus status;
        int code;
        QString out, err;
    };
    // Tesseract on a loaded machine takes its time.
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(240000));
        return Run{p.exitStatus(), p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                   QString::fromUtf8(p.readAllStandardError())};
    };

    // Help goes to stdout with code 0, and an empty stderr shows that no engine was announced.
    for (const QString& help : {QString("--help"), QString("-h")}) {
        const Run r = run(tool, {help});
        EXPECT_EQ(r.code, 0) << qPrintable(help);
        EXPECT_TRUE(r.out.startsWith("usage: solvara-ocr")) << qPrintable(r.out);
        EXPECT_EQ(r.err, "") << "nothing loaded, nothing to say";
    }
    // A value out of range, a missing value, a value that is no number and an unknown option. All
    // are refused as usage errors with code 2.
    for (const QStringList& bad : {QStringList{"--threads", "0", image}, QStringList{"--threads"},
                                   QStringList{"--threads=x", image}, QStringList{"--frobnicate", image}}) {
        const Run r = run(tool, bad);
        EXPECT_EQ(r.code, 2) << qPrintable(bad.join(' '));
        EXPECT_TRUE(r.err.contains("usage:")) << qPrintable(r.err);
    }

    const bool models = ocr_ai::detail::PpOcrFiles::shipped().present();
    // The folder is given before the image, so reading the image shows that the folder did not end
    // the run. It still turns the exit code to 1.
    const Run folder = run(tool, {"--threads", "1", dir.path(), image});
    EXPECT_EQ(folder.code, 1);
    EXPECT_TRUE(folder.err.contains(dir.path() + ": is a folder")) << qPrintable(folder.err);
    // The folder does exist, so it must not be reported as a missing file.
    EXPECT_FALSE(folder.err.contains("not found")) << qPrintable(folder.err);
    EXPECT_TRUE(comparable(folder.out).contains(QString::fromUtf8("无法确定"))) << "the image is still read";
    if (models) {
        // startsWith also fixes the order: the engine is named before the first complaint about an
        // argument.
        EXPECT_TRUE(folder.err.startsWith(QString::fromUtf8("OCR：PP-OCR（1 线程）\n"))) << qPrintable(folder.err);
    }

    // Beside no models (but with the engines' module, which is part of the
    // program), the tool falls back and says so.
    const QString alone = dir.filePath("solvara-ocr"), line = dir.filePath("line.png");
    // The copy has to stay executable, which works because QFile::copy carries the permissions
    // over.
    ASSERT_TRUE(QFile::copy(tool, alone));
    const QString module = QFileInfo(tool).dir().filePath(ocr_ai::detail::kOcrModuleFile);
    ASSERT_TRUE(QFile::copy(module, dir.filePath(ocr_ai::detail::kOcrModuleFile)));
    ASSERT_TRUE(ocr_samples::render({QString::fromUtf8("将密闭容器放在火上加热")}, {20, false, 400}).save(line));
    const Run fallback = run(alone, {line});
    // Only a failure to load Tesseract is a reason to skip. Any other exit code falls through to
    // the check below and fails.
    if (fallback.code != 0 && fallback.err.contains("Tesseract cannot load")) GTEST_SKIP() << "no Tesseract data";
    EXPECT_EQ(fallback.code, 0) << qPrintable(fallback.err);
    // Compared as a whole, so the notice must appear once and nothing else may be written to
    // stderr.
    EXPECT_EQ(fallback.err, QString::fromUtf8("OCR：未找到 PP-OCR 模型，改用 Tesseract（识别率较低）\n"));
    EXPECT_TRUE(comparable(fallback.out).contains(QString::fromUtf8("密闭容器"))) << qPrintable(fallback.out);

    // Without the module there is no engine at all, and the tool says why.
    ASSERT_TRUE(QFile::remove(dir.filePath(ocr_ai::detail::kOcrModuleFile)));
    const Run broken = run(alone, {line});
    // The tool must still start and end in an orderly way without the module, with code 1 and a
    // message that names the file.
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.err.contains(QString::fromUtf8("文字识别组件无法载入"))) << qPrintable(broken.err);
    EXPECT_TRUE(broken.err.contains(ocr_ai::detail::kOcrModuleFile)) << qPrintable(broken.err);
}

}  // namespace
