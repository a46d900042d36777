// The small rules of the scan loop: the question key, the poor-OCR test,
// the crop to an area of the window, the idle back-off, and the watched
// rectangle as the record gives it.

#include <gtest/gtest.h>

#include <QImage>

#include <limits>
#include <string>

#include "scan/scan_target.h"
#include "scan/scan_worker.h"

using scan::ScanWorker;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(QuestionKey, DropsEveryWhiteSpaceAndKeepsThreeHundredCharacters) {
    struct Case {
        std::string text, key;
    };
    const Case cases[] = {
        {"下列 说法\t正确\n的是", "下列说法正确的是"},
        // U+3000, U+00A0, U+2028, U+001C (Python counts it as space), CR LF
        {"A\u3000B\u00a0C\u2028D\x1c" "E\r\nF", "ABCDEF"},
        {"  \n\t ", ""},
        // Not white space: zero-width space, the full stop.
        {"a\u200bb。", "a\u200bb。"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan::question_key(c.text), c.key) << c.text;

    // 300 code points, counted after the blanks are gone.
    const std::string long_text = repeat("题 ", 301);
    EXPECT_EQ(scan::question_key(long_text), repeat("题", 300));
    EXPECT_EQ(scan::question_key(repeat("题", 299) + "😀x"), repeat("题", 299) + "😀");
}

TEST(QuestionKey, TheSameQuestionWithOtherLineBreaksHasTheSameKey) {
    EXPECT_EQ(scan::question_key("1. 下列哪一项是正确的？\nA. 甲  B. 乙"),
              scan::question_key("1.下列哪一项\n是正确的？ A.甲\n\nB.乙"));
    EXPECT_NE(scan::question_key("1. 下列哪一项是正确的？"), scan::question_key("2. 下列哪一项是正确的？"));
}

TEST(OcrPoor, TheFirstRuleThatAppliesDecides) {
    const std::string ten_cjk = "下列说法正确的是哪项";  // 10 ideographs
    struct Case {
        std::string text;
        double confidence;
        bool poor;
        const char* why;
    };
    const Case cases[] = {
        {"一二三四五六七八九十一", 0.99, true, "11 characters"},
        {"一二三四五六七八九十一二", 0.99, false, "12 ideographs"},
        {"  一二三四五六七八九十一  \n", 0.99, true, "11 after trimming"},
        {"一二三四五六七八abcdefghijkl", 0.99, true, "8 of 20 ideographs (0.4)"},
        {"一二三四五六七八九abcdefghijk", 0.99, false, "9 of 20 ideographs (0.45)"},
        {"x = (a + b) / 2, y = 3", 0.0, true, "a formula: no ideographs"},
        {ten_cjk + "？AB", 0.77, true, "confidence 0.77"},
        {ten_cjk + "？AB", 0.78, false, "confidence 0.78"},
        {ten_cjk + "？AB", 0.0, false, "confidence 0 skips the rule"},
        {ten_cjk + "口AB", 0.9, false, "a single 口"},
        {ten_cjk + "口口B", 0.9, true, "口口"},
        {ten_cjk + "□AB", 0.9, true, "□"},
        // U+9FFF and U+4E00 are inside the range, U+3400 (extension A) is not.
        {"\u4e00\u9fff\u4e00\u9fff\u4e00\u9fff\u4e00\u9fff\u4e00\u9fffab", 0.9, false, "range ends"},
        {"\u3400\u3400\u3400\u3400\u3400\u3400\u3400\u3400\u3400\u3400ab", 0.9, true, "extension A"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan::detail::ocr_poor(c.text, c.confidence), c.poor) << c.why;
}

namespace {

// Each pixel tells where it was: red = x / 4, green = y / 4.
QImage coordinates(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x / 4, y / 4, 0));
    return img;
}

}  // namespace

TEST(CropToRatio, TheBoxFollowsTheClampedFractions) {
    struct Case {
        const char* ratio;
        int w, h;                     // the window image
        int left, top, width, height;  // the expected box; width 0: uncropped
    };
    const Case cases[] = {
        {R"({})", 1000, 500, 0, 0, 0, 0},
        {R"({"x": 0.25, "y": 0.5, "w": 0.5, "h": 0.5})", 1000, 500, 250, 250, 500, 250},
        {R"({"y": 0.5})", 1000, 500, 0, 250, 1000, 250},  // missing: x 0, w and h 1
        {R"({"x": 0.995})", 1000, 500, 980, 0, 20, 500},  // treated as 0.98
        {R"({"x": -1, "y": 2})", 1000, 500, 0, 490, 1000, 10},
        {R"({"w": 0})", 1000, 500, 0, 0, 20, 500},          // at least 0.02
        {R"({"x": 0.6, "w": 0.9})", 1000, 500, 600, 0, 400, 500},  // at most 1 - x
        {R"({"x": 0.3333, "w": 0.3333})", 100, 100, 33, 0, 33, 100},  // truncated
        {R"({"w": 0.02})", 450, 300, 0, 0, 9, 300},  // 9 pixels: cropped
        {R"({"w": 0.02})", 400, 300, 0, 0, 0, 0},    // 8 pixels: left as it is
        {R"({"h": 0.02})", 300, 400, 0, 0, 0, 0},
        {R"({"x": "0.5"})", 1000, 500, 0, 0, 0, 0},  // not a number: the whole window
        {R"({"x": 0.5, "w": null})", 1000, 500, 0, 0, 0, 0},
        {R"([0.5])", 1000, 500, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const QImage img = coordinates(c.w, c.h);
        const QImage out = scan::crop_to_ratio(img, *json::parse(c.ratio));
        if (c.width == 0) {
            EXPECT_EQ(out, img) << c.ratio;
            continue;
        }
        ASSERT_EQ(out.size(), QSize(c.width, c.height)) << c.ratio << " on " << c.w << "x" << c.h;
        EXPECT_EQ(out, img.copy(c.left, c.top, c.width, c.height)) << c.ratio;
    }
}

TEST(IdleSleep, GrowsByPointFourUpToThreeSeconds) {
    const double want[] = {0.0, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8, 3.0};
    for (int n = 1; n <= 8; ++n) EXPECT_NEAR(scan::idle_sleep(n), want[n], 1e-12) << n;
}

TEST(WatchedRegion, HugeValuesStayHugeAndOnlyRectanglesOnTheDesktopPass) {
    constexpr int kMax = std::numeric_limits<int>::max();
    const Json cfg = Json::parse(R"({"region": {"left": 4294967306, "top": -1e12, "width": 1e300, "height": 420}})");
    const scan::Region r = scan::region_of(cfg);
    EXPECT_EQ(r.left, kMax) << "not cut to 10";
    EXPECT_EQ(r.top, std::numeric_limits<int>::min());
    EXPECT_EQ(r.width, kMax);
    EXPECT_EQ(r.height, 420);

    const scan::Region desktop{0, 0, 1280, 800};
    struct Case {
        scan::Region r;
        bool on;
    };
    const Case cases[] = {
        {{0, 0, 1280, 800}, true},
        {{100, 100, 900, 420}, true},
        {{0, 0, 100000, 100000}, false},
        {{1200, 700, 81, 10}, false},
        {{-1, 0, 100, 100}, false},
        {{kMax, kMax, kMax, kMax}, false},  // the sums overflow an int
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan::on_desktop(c.r, desktop), c.on) << c.r.left << "," << c.r.top << " " << c.r.width << "x" << c.r.height;
    EXPECT_TRUE(scan::on_desktop({0, 0, 100000, 100000}, {})) << "no desktop known: nothing to check against";
}
