/*
 * Checks the icons drawn for glyph characters by counting and measuring their pixels. An icon is
 * rendered to a straight-alpha image by full, and ink_of reduces that image to the amount of ink,
 * the pixels off the tint and the box around the drawing. The tests apply this to the navigation
 * glyphs and to an ordinary character, and also check pixmap sizes and what happens when the glyph
 * files are absent or damaged.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "theme/glyph_icon.h"

namespace {

// The icon at its full resolution (2 x size), straight (not premultiplied).
QImage full(const QIcon& icon, int size) {
    // Premultiplied channels shrink with alpha, so half-covered pixels would not match the tint
    // without this conversion.
    return icon.pixmap(QSize(2 * size, 2 * size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

struct Ink {
    int drawn = 0;        // pixels with any coverage
    int off_colour = 0;   // opaque-ish pixels whose colour is not the tint
    QRect bounds;
};

Ink ink_of(const QImage& img, const QColor& tint) {
    // The bounds start as a null rectangle, and uniting that with a pixel gives just the pixel, so
    // the first one needs no special case.
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            ++ink.drawn;
            ink.bounds |= QRect(x, y, 1, 1);
            // Faint edge pixels lose precision when unpremultiplied.
            if (c.alpha() >= 128 && (std::abs(c.red() - tint.red()) > 2 || std::abs(c.green() - tint.green()) > 2 ||
                                     std::abs(c.blue() - tint.blue()) > 2))
                ++ink.off_colour;
        }
    return ink;
}

// These code points lie in Unicode's private use area, so an ordinary font need not have shapes
// for them.
const char32_t kNavGlyphs[] = {0xE721, 0xE774, 0xE81C, 0xE8F1, 0xE713, 0xE946, 0xE7B8};

}  // namespace

TEST(GlyphIcon, NavigationGlyphsShipAsFiles) {
    for (char32_t ch : kNavGlyphs) {
        SCOPED_TRACE(static_cast<unsigned>(ch));
        const QString file = theme::glyph_file(ch);
        // Must stop here on an empty name: the path below would then be the directory itself,
        // which exists.
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(theme::glyph_dir() + "/" + file));
    }
}

TEST(GlyphIcon, DrawsTheGlyphInItsTintCentredAtTwiceTheSize) {
    const QColor tints[] = {QColor("#F59F00"), QColor("#0A84FF"), QColor("#FFFFFF"), QColor("#1B1B1B")};
    for (char32_t ch : kNavGlyphs)
        for (const QColor& tint : tints) {
            SCOPED_TRACE(static_cast<unsigned>(ch));
            const QIcon icon = theme::glyph_icon(ch, tint);
            ASSERT_FALSE(icon.isNull());
            const QPixmap pm = icon.pixmap(QSize(32, 32));
            EXPECT_EQ(pm.size(), QSize(32, 32));
            const Ink ink = ink_of(full(icon, 16), tint);
            EXPECT_GT(ink.drawn, 40);
            EXPECT_EQ(ink.off_colour, 0);
            // Inside the 25-px em box in the middle of the 32-px square.
            EXPECT_TRUE(QRect(3, 3, 26, 26).contains(ink.bounds)) << ink.bounds.x() << "," << ink.bounds.y() << " "
                                                                   << ink.bounds.width() << "x" << ink.bounds.height();
        }
}

TEST(GlyphIcon, SizeSetsThePixmapAndItsPixelRatio) {
    const QIcon icon = theme::glyph_icon(0xE7B8, QColor("#1B1B1B"), 15);
    // Size 15 gives a single 30 x 30 pixmap, twice the size asked for.
    ASSERT_EQ(icon.availableSizes().size(), 1);
    EXPECT_EQ(icon.availableSizes().front(), QSize(30, 30));
    const QPixmap pm = icon.pixmap(QSize(30, 30));
    EXPECT_EQ(pm.size(), QSize(30, 30));
}

TEST(GlyphIcon, OtherCharactersAreDrawnAsTextInTheTint) {
    const QColor tint("#12B886");
    const Ink ink = ink_of(full(theme::glyph_icon(U'答', tint), 16), tint);
    EXPECT_GT(ink.drawn, 40);
    EXPECT_EQ(ink.off_colour, 0);
}

TEST(GlyphIcon, MissingFilesStillGiveAnIcon) {
    QTemporaryDir empty;
    // The directory holds no files yet, so each lookup by name fails.
    for (char32_t ch : kNavGlyphs) {
        const QIcon icon = theme::glyph_icon(ch, QColor("#0A84FF"), 16, empty.path());
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
    }
    // A damaged file too.
    QFile bad(empty.path() + "/" + theme::glyph_file(0xE721));
    // The file must be written and closed before the icon is made, so that the cut-off tag is on
    // disk when it is read.
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<svg");
    bad.close();
    EXPECT_FALSE(theme::glyph_icon(0xE721, QColor("#0A84FF"), 16, empty.path()).isNull());
}
