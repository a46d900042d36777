// The change signature: grey values, the geometry of the bicubic reduction,
// and the limit between "same picture" and "changed"; the blocks that catch
// a new line of small text, and what a caret, a clock or noise leave alone.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include "question_page.h"
#include "scan/change_signature.h"

using scan::BlockGrid;
using scan::change_signature;
using scan::fingerprint;
using scan::line_changed;
using scan::mean_abs_diff;
using scan::same_capture;
using scan::same_picture;
using scan::Signature;
using scan_test::Page;

namespace {

QImage filled(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB888) {
    QImage img(w, h, format);
    img.fill(c);
    return img;
}

bool all_equal(const Signature& s, int v) {
    return std::all_of(s.begin(), s.end(), [v](std::uint8_t x) { return x == v; });
}

int at(const Signature& s, int x, int y) { return s[static_cast<size_t>(y) * scan::SIG_WIDTH + x]; }

int block(const BlockGrid& g, int col, int row) { return g.means[static_cast<size_t>(row) * g.cols + col]; }

std::string name_of(const Page& p) {
    return std::to_string(p.size.width()) + "x" + std::to_string(p.size.height()) + " " +
           std::to_string(p.pixel_size) + "px " + (p.dark ? "dark" : "light");
}

// The question pages of the cases below: small and large type, light and
// dark, in a large region, a typical one and a narrow one (which shows only
// the start of the longer lines).
std::vector<Page> question_pages() {
    std::vector<Page> pages;
    for (const QSize size : {QSize(1600, 1000), QSize(900, 420), QSize(200, 150)})
        for (const int px : {12, 14, 24})
            for (const bool dark : {false, true}) {
                Page p;
                p.size = size;
                p.pixel_size = px;
                p.dark = dark;
                p.lines = scan_test::question_lines();
                pages.push_back(p);
            }
    return pages;
}

}  // namespace

TEST(ChangeSignature, PlainColoursGiveTheirGreyEverywhereAtAnySize) {
    struct Case {
        QColor colour;
        int grey;
    };
    // The ITU-R 601 weights, rounded: red 76, green 150, blue 29.
    const Case cases[] = {{Qt::black, 0},        {Qt::white, 255},          {QColor(255, 0, 0), 76},
                          {QColor(0, 255, 0), 150}, {QColor(0, 0, 255), 29}, {QColor(32, 96, 192), 88}};
    const QSize sizes[] = {{900, 420}, {64, 40}, {20, 7}, {1, 1}, {1600, 1000}};
    for (const auto& c : cases)
        for (const QSize& size : sizes)
            EXPECT_TRUE(all_equal(change_signature(filled(size.width(), size.height(), c.colour)), c.grey))
                << c.colour.name().toStdString() << " at " << size.width() << "x" << size.height();
}

TEST(ChangeSignature, ThePixelFormatDoesNotMatter) {
    QImage rgb(900, 420, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) rgb.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, (x + y) % 256));
    const Signature want = change_signature(rgb);
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
                             QImage::Format_RGBX8888, QImage::Format_BGR888})
        EXPECT_EQ(change_signature(rgb.convertToFormat(f)), want) << f;
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(change_signature(grey), change_signature(grey.convertToFormat(QImage::Format_RGB888)));
}

TEST(ChangeSignature, TheReductionIsCentredAndRowsFollowRows) {
    // Left half black, right half white: every row the same, columns far
    // from the edge exact, and the edge symmetric (a half-pixel shift of
    // the sampling grid would break the symmetry).
    QImage img = filled(640, 400, Qt::white);
    QPainter(&img).fillRect(0, 0, 320, 400, Qt::black);
    const Signature s = change_signature(img);
    for (int y = 0; y < scan::SIG_HEIGHT; ++y) {
        for (int x = 0; x < scan::SIG_WIDTH; ++x) EXPECT_EQ(at(s, x, y), at(s, x, 0));
    }
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(at(s, x, 0), 0) << x;
        EXPECT_EQ(at(s, 63 - x, 0), 255) << x;
    }
    for (int x = 0; x < 32; ++x) EXPECT_NEAR(at(s, x, 0) + at(s, 63 - x, 0), 255, 1) << x;
    EXPECT_GT(at(s, 32, 0), at(s, 31, 0));

    // A block in the top-left corner shows in the top-left of the signature.
    QImage corner = filled(640, 400, Qt::white);
    QPainter(&corner).fillRect(0, 0, 100, 100, Qt::black);
    const Signature c = change_signature(corner);
    EXPECT_EQ(at(c, 0, 0), 0);
    EXPECT_EQ(at(c, 63, 39), 255);
    EXPECT_EQ(at(c, 63, 0), 255);
    EXPECT_EQ(at(c, 0, 39), 255);
}

TEST(ChangeSignature, EveryColumnOfTheCaptureCounts) {
    // An antialiased reduction sees a one-pixel line wherever it stands; a
    // plain 4x4 bicubic sample would miss most positions of a 900-wide capture.
    const QImage blank = filled(900, 420, Qt::white);
    const Signature base = change_signature(blank);
    int missed = 0;
    for (int x = 0; x < 900; ++x) {
        QImage img = blank;
        for (int y = 0; y < 420; ++y) img.setPixel(x, y, qRgb(0, 0, 0));
        missed += change_signature(img) == base;
    }
    EXPECT_EQ(missed, 0);
}

TEST(ChangeSignature, SamePictureMeansAMeanDifferenceBelowTwoPointTwo) {
    Signature zero{};
    struct Case {
        int total;  // sum of absolute differences over the 2560 values
        bool same;
    };
    // 2.2 x 2560 = 5632: the limit itself already counts as a change.
    for (const Case c : {Case{0, true}, Case{2560, true}, Case{5631, true}, Case{5632, false}, Case{2560 * 255, false}}) {
        Signature s{};
        int left = c.total;
        for (auto& v : s) {
            const int take = std::min(left, 255);
            v = static_cast<std::uint8_t>(take);
            left -= take;
            if (!left) break;
        }
        ASSERT_EQ(left, 0);
        EXPECT_DOUBLE_EQ(mean_abs_diff(zero, s), c.total / 2560.0);
        EXPECT_DOUBLE_EQ(mean_abs_diff(s, zero), c.total / 2560.0);
        EXPECT_EQ(same_picture(zero, s), c.same) << c.total;
    }
    // Differences count by size, whichever side is brighter.
    EXPECT_DOUBLE_EQ(mean_abs_diff(change_signature(filled(90, 42, QColor(100, 100, 100))),
                                   change_signature(filled(90, 42, QColor(103, 103, 103)))),
                     3.0);
    EXPECT_TRUE(same_picture(change_signature(filled(90, 42, QColor(100, 100, 100))),
                             change_signature(filled(90, 42, QColor(102, 102, 102)))));
}

TEST(ChangeSignature, ANullImageIsAFailure) {
    EXPECT_THROW(change_signature(QImage()), std::invalid_argument);
}

TEST(ChangeSignature, BlocksAreTheMeanGreyOfEachEightPixelSquare) {
    // 900 x 420 is 112.5 x 52.5 blocks: the last column and row take the
    // half blocks that are left.
    QImage img = filled(900, 420, Qt::white);
    {
        QPainter p(&img);
        p.fillRect(8, 16, 8, 8, Qt::black);     // exactly block (1, 2)
        p.fillRect(20, 40, 4, 8, Qt::black);    // the left half of block (2, 5)
        p.fillRect(896, 416, 4, 4, Qt::black);  // all of the last, quarter-sized block
    }
    const BlockGrid g = fingerprint(img).blocks;
    ASSERT_EQ(g.cols, 113);
    ASSERT_EQ(g.rows, 53);
    ASSERT_EQ(g.means.size(), 113u * 53u);
    EXPECT_EQ(block(g, 1, 2), 0);
    EXPECT_EQ(block(g, 2, 5), 128);  // 127.5, rounded
    EXPECT_EQ(block(g, 112, 52), 0);
    int white = 0;
    for (const auto v : g.means) white += v == 255;
    EXPECT_EQ(white, 113 * 53 - 3);

    // Plain colours give their grey in every block, at any size; the
    // thumbnail comes out as change_signature makes it.
    for (const QSize size : {QSize(900, 420), QSize(7, 3), QSize(1, 1), QSize(1600, 1000)}) {
        const QImage plain = filled(size.width(), size.height(), QColor(32, 96, 192));
        const scan::Fingerprint f = fingerprint(plain);
        EXPECT_EQ(f.blocks.cols, (size.width() + 7) / 8);
        EXPECT_EQ(f.blocks.rows, (size.height() + 7) / 8);
        EXPECT_TRUE(std::all_of(f.blocks.means.begin(), f.blocks.means.end(), [](std::uint8_t v) { return v == 88; }))
            << size.width() << "x" << size.height();
        EXPECT_EQ(f.signature, change_signature(plain));
    }
    EXPECT_THROW(fingerprint(QImage()), std::invalid_argument);
}

TEST(ChangeSignature, ALineChangesWhenEnoughBlocksOfOneRowChangeEnough) {
    struct Case {
        int cols;
        int in_row;    // changed blocks in the third row
        int in_next;   // and in the fourth
        int by;        // grey levels each
        bool changed;
    };
    const Case cases[] = {
        {113, 16, 0, 8, true},    // 128 pixels of a line
        {113, 15, 0, 8, false},   // a whole clock is narrower
        {113, 16, 0, 7, false},   // too little for a glyph
        {113, 113, 0, 7, false},  // a drift across the row
        {113, 15, 15, 8, false},  // blocks count in one row only
        {113, 0, 16, 90, true},   // darker counts as well as brighter
        {40, 16, 0, 8, true},
        {39, 15, 0, 8, true},     // narrow: two fifths of the row
        {39, 14, 0, 8, false},
        {20, 8, 0, 8, true},
        {20, 7, 0, 8, false},
        {2, 1, 0, 8, true},
    };
    for (const Case& c : cases) {
        BlockGrid before;
        before.cols = c.cols;
        before.rows = 6;
        before.means.assign(static_cast<size_t>(c.cols) * 6, 100);
        BlockGrid now = before;
        // Brighter blocks from the left of the third row, darker ones from
        // the right of the fourth.
        for (int i = 0; i < c.in_row; ++i) now.means[static_cast<size_t>(2 * c.cols + i)] = 100 + c.by;
        for (int i = 0; i < c.in_next; ++i) now.means[static_cast<size_t>(4 * c.cols - 1 - i)] = 100 - c.by;
        EXPECT_EQ(line_changed(before, now), c.changed)
            << c.cols << " cols, " << c.in_row << " + " << c.in_next << " blocks by " << c.by;
        EXPECT_EQ(line_changed(now, before), c.changed) << c.cols << " cols, reversed";
    }
    // Another size of grid (a resized window) is a change.
    BlockGrid a;
    a.cols = 10;
    a.rows = 4;
    a.means.assign(40, 0);
    BlockGrid b = a;
    b.cols = 4;
    b.rows = 10;
    EXPECT_FALSE(line_changed(a, a));
    EXPECT_TRUE(line_changed(a, b));
}

TEST(ChangeSignature, ANewLineOfTextInTheSameLayoutIsAChange) {
    for (const Page& page : question_pages()) {
        Page other = page;
        other.lines = scan_test::other_question_lines();
        const scan::Fingerprint before = fingerprint(scan_test::render(page));
        const scan::Fingerprint now = fingerprint(scan_test::render(other));
        // In the large regions the thumbnails alone take them for the same
        // picture (0.03 to 0.8); in the narrow one only the small type.
        if (page.size.width() >= 900 || page.pixel_size == 12) {
            EXPECT_TRUE(same_picture(before.signature, now.signature))
                << name_of(page) << ": " << mean_abs_diff(before.signature, now.signature);
        }
        EXPECT_TRUE(line_changed(before.blocks, now.blocks)) << name_of(page);
        EXPECT_FALSE(same_capture(before, now)) << name_of(page);
        EXPECT_FALSE(same_capture(now, before)) << name_of(page);
        EXPECT_TRUE(same_capture(now, now)) << name_of(page);
    }
}

TEST(ChangeSignature, ABlinkingCaretOrATickingClockLeavesTheCaptureTheSame) {
    struct Clock {
        const char* from;
        const char* to;
    };
    // A seconds tick, a new minute, a new hour.
    const Clock clocks[] = {{"12:34:56", "12:34:57"}, {"12:34:59", "12:35:00"}, {"09:59:59", "10:00:00"}};
    for (const Page& page : question_pages()) {
        for (const int width : {1, 2}) {
            Page blink = page;
            blink.caret = width;
            EXPECT_TRUE(same_capture(fingerprint(scan_test::render(page)), fingerprint(scan_test::render(blink))))
                << name_of(page) << ", caret " << width;
        }
        for (const Clock& c : clocks) {
            for (const int px : {13, 20}) {
                Page before = page, after = page;
                before.clock = c.from;
                after.clock = c.to;
                before.clock_pixel_size = after.clock_pixel_size = px;
                EXPECT_TRUE(
                    same_capture(fingerprint(scan_test::render(before)), fingerprint(scan_test::render(after))))
                    << name_of(page) << ", clock " << px << "px to " << c.to;
            }
        }
    }
}

TEST(ChangeSignature, SmallNoiseLeavesTheCaptureTheSame) {
    Page page;
    page.size = {1600, 1000};
    page.pixel_size = 12;
    page.lines = scan_test::question_lines();
    const QImage clean = scan_test::render(page);

    // Every pixel off by up to 3 grey levels either way (a lossy remote
    // picture), and the whole page 2 levels brighter, against the grey page.
    QImage grey = clean, noisy = clean, brighter = clean;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> off(-3, 3);
    const auto grey_rgb = [](int v) {
        v = std::clamp(v, 0, 255);
        return qRgb(v, v, v);
    };
    for (int y = 0; y < clean.height(); ++y) {
        const auto* c = reinterpret_cast<const QRgb*>(clean.constScanLine(y));
        auto* g = reinterpret_cast<QRgb*>(grey.scanLine(y));
        auto* n = reinterpret_cast<QRgb*>(noisy.scanLine(y));
        auto* b = reinterpret_cast<QRgb*>(brighter.scanLine(y));
        for (int x = 0; x < clean.width(); ++x) {
            const int v = qGray(c[x]);
            g[x] = grey_rgb(v);
            n[x] = grey_rgb(v + off(random));
            b[x] = grey_rgb(v + 2);
        }
    }
    EXPECT_TRUE(same_capture(fingerprint(grey), fingerprint(noisy)));
    EXPECT_TRUE(same_capture(fingerprint(grey), fingerprint(brighter)));
}
