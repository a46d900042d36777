// What the capture module does with pixels without a display: the platform's
// RGB record as QImage, the JPEG text of the phone remote, the window record
// as JSON, and the cleaning of window titles.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "capture/capture.h"
#include "common/title_text.h"

namespace {

// Decoding is strict: a character outside the base64 alphabet, such as the colon of a "data:"
// prefix, gives a null image instead of being skipped.
QImage decode_b64_jpeg(const std::string& text) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    QByteArray bytes = *decoded;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

// One flat colour, so scaling leaves it unchanged and any pixel can be checked afterwards.
QImage filled(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(200, 60, 40));
    return img;
}

}  // namespace

TEST(ToQImage, KeepsThePixelOrderAndRowsOfAnyWidth) {
    // 3 pixels wide: 9 bytes a row, not a multiple of 4.
    platform::RgbImage rgb;
    rgb.width = 3;
    rgb.height = 2;
    // Rows are packed without padding, so the second begins at byte 9. QImage by default takes
    // rows to be aligned to 4 bytes, here 12; read that way, pixel (0, 1) would come out as 40,
    // 50, 60 instead of 10, 20, 30.
    rgb.rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255,  //
               10, 20, 30, 40, 50, 60, 70, 80, 90};
    QImage img = capture::to_qimage(std::move(rgb));
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(0, 1), qRgb(10, 20, 30));
    EXPECT_EQ(img.pixel(2, 1), qRgb(70, 80, 90));
    // A copy that is changed detaches; the original keeps its pixels.
    QImage copy = img;
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));

    platform::RgbImage short_buffer;
    short_buffer.width = 4;
    short_buffer.height = 4;
    // 47 bytes where 4 x 4 pixels need 48: a buffer even one byte short gives a null image, as
    // reading it would run past the end.
    short_buffer.rgb.resize(4 * 4 * 3 - 1);
    EXPECT_TRUE(capture::to_qimage(std::move(short_buffer)).isNull());
    EXPECT_TRUE(capture::to_qimage(platform::RgbImage{}).isNull());
}

TEST(JpegText, ScalesDownToTheMaximumWidthAndKeepsSmallerImages) {
    struct Case {
        QSize in;
        int max_w;
        QSize out;
    } cases[] = {
        {{900, 400}, 900, {900, 400}},
        {{640, 480}, 900, {640, 480}},
        {{1800, 1000}, 900, {900, 500}},
        {{1000, 333}, 760, {760, 253}},  // 253.08: truncated
    };
    // The height follows the width's ratio: 1800 x 1000 at most 900 wide gives 1000 * 900 / 1800 =
    // 500. An image already narrow enough is not enlarged.
    for (const Case& c : cases) {
        const std::string text = capture::detail::jpeg_b64(filled(c.in.width(), c.in.height()), 70, c.max_w);
        ASSERT_FALSE(text.empty());
        // The text is bare base64; a caller that needs a data URL has to add the prefix.
        EXPECT_NE(text.rfind("data:", 0), 0u);
        const QImage back = decode_b64_jpeg(text);
        EXPECT_EQ(back.size(), c.out) << c.in.width() << "x" << c.in.height();
        // Encoded at all: the colour survives within JPEG's error.
        const QColor px = back.pixelColor(back.width() / 2, back.height() / 2);
        EXPECT_NEAR(px.red(), 200, 6);
        EXPECT_NEAR(px.green(), 60, 6);
    }
    // Without arguments the width limit is 900, so 500 rows become 450.
    EXPECT_EQ(decode_b64_jpeg(capture::detail::jpeg_b64(filled(1000, 500))).size(), QSize(900, 450));  // defaults
}

TEST(JpegText, QualityChangesTheSizeAndNullGivesEmpty) {
    QImage noisy(400, 300, QImage::Format_RGB888);
    // Pixels that vary strongly from one to the next give the quality setting something to
    // discard; a flat image would compress to almost nothing at either setting.
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
    EXPECT_LT(capture::detail::jpeg_b64(noisy, 30).size(), capture::detail::jpeg_b64(noisy, 95).size());
    EXPECT_EQ(capture::detail::jpeg_b64(QImage()), "");
}

TEST(JpegText, AnEmptyScaledSizeGivesEmpty) {
    struct Case {
        QSize in;
        int max_w;
        // The second case is the smallest that survives: 2 * 900 / 1800 is exactly 1 row. A limit
        // of zero or less leaves no width at all.
        QSize out;  // empty: no text
    } cases[] = {
        {{1000, 1}, 900, {}},   // 0.9 rows: truncated to none
        {{1800, 2}, 900, {900, 1}},
        {{10, 5}, 0, {}},
        {{10, 5}, -20, {}},
    };
    for (const Case& c : cases) {
        const std::string text = capture::detail::jpeg_b64(filled(c.in.width(), c.in.height()), 80, c.max_w);
        // A default QSize is -1 x -1, which counts as empty, so {} in the table marks the cases
        // without text.
        if (c.out.isEmpty()) {
            EXPECT_EQ(text, "") << c.in.width() << "x" << c.in.height() << " max " << c.max_w;
        } else {
            EXPECT_EQ(decode_b64_jpeg(text).size(), c.out) << c.in.width() << "x" << c.in.height();
        }
    }
}

TEST(WindowJson, KeysInTheRecordsOrder) {
    // The values are matched to the record's members by position, so reordering those members
    // would break this line or change its meaning.
    const platform::WindowInfo info{123456789, "第三题", 640, 480, true};
    EXPECT_EQ(json::dump_line(capture::window_json(info)),
              R"({"id": 123456789, "title": "第三题", "w": 640, "h": 480, "min": true})");
}

TEST(WindowTitle, TrimmedCutByCodePointsAndAlwaysValidUtf8) {
    std::string ideographs;
    // One code point over the limit of 80. At 3 bytes each, 81 ideographs take 243 bytes and the
    // cut must fall at 240, between characters.
    for (int i = 0; i < 81; ++i) ideographs += "题";
    std::string emoji;
    // 4 bytes and two UTF-16 units each, so a limit counted in units would stop after 40 of them
    // instead of 80.
    for (int i = 0; i < 81; ++i) emoji += "\xF0\x9F\x93\x9D";  // U+1F4DD
    // Only the ends are trimmed; the double blank inside "Exam  paper" stays. Trimming has to come
    // before the cut: two blanks and 80 letters cut first would leave 78 letters. Broken UTF-8
    // gives one U+FFFD for each bad byte and not for each sequence, so the three bytes of an
    // encoded surrogate become three marks.
    struct Case {
        std::string raw, clean;
    } cases[] = {
        {"  Exam  paper \t\r\n", "Exam  paper"},
        {"\u3000\u00a0第一题\u2003", "第一题"},
        {"\x1c\x1f title \u0085", "title"},  // Python's strip takes these too
        {" \t\u3000 ", ""},
        {"", ""},
        {ideographs, ideographs.substr(0, 80 * 3)},
        {emoji, emoji.substr(0, 80 * 4)},
        {"  " + std::string(80, 'a') + "b", std::string(80, 'a')},  // trimmed first, then cut
        {"bad \xFF byte", "bad \uFFFD byte"},
        {"cut \xE9\xA2", "cut \uFFFD\uFFFD"},      // a sequence broken off at the end
        {"over \xC0\xAF long", "over \uFFFD\uFFFD long"},
        {"surrogate \xED\xA0\x80", "surrogate \uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::common::clean_title(c.raw, 80), c.clean) << c.raw;
}
