// The change signature: grey values, the geometry of the bicubic reduction,
// and the limit between "same picture" and "changed".

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "scan/change_signature.h"

using scan::change_signature;
using scan::mean_abs_diff;
using scan::same_picture;
using scan::Signature;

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
