// OcrEngine's own rules (upscaling, warm-up, score filter, joining) over a
// fake engine, and the pure pieces of the PP-OCR backend.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <opencv2/dnn.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "ocr_ai/ctc_decode.h"
#include "ocr_ai/depthwise_layer.h"
#include "ocr_ai/pointwise_layer.h"
#include "ocr_ai/detector_tiles.h"
#include "ocr_ai/ocr_backend.h"
#include "ocr_ai/ocr_engine.h"
#include "ocr_ai/row_layout.h"

namespace {

using ocr_ai::OcrEngine;
using ocr_ai::OcrError;
using ocr_ai::detail::Box;
using ocr_ai::detail::OcrBackend;
using ocr_ai::detail::OcrLine;
using ocr_ai::detail::RgbView;

// One recorded call. The pixels are a copy of what the view pointed at, so a test can look at them
// after the call has returned.
struct Seen {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // tightly packed RGB
};

// Records what it was given and answers with fixed lines.
class FakeBackend : public OcrBackend {
public:
    // The answer to every call that does not throw, the warm-up included.
    std::vector<OcrLine> lines;
    // One entry per call in order: calls[0] is the warm-up made by OcrEngine's constructor,
    // calls[1] the first recognize().
    std::vector<Seen> calls;
    // Takes effect on the first call only, so it has to be set before the OcrEngine is
    // constructed.
    bool throw_on_warmup = false;
    // Takes effect from the second call on, so it can be set through Engine::fake once the warm-up
    // is over.
    bool throw_on_run = false;
    std::chrono::milliseconds delay{0};

    std::vector<OcrLine> run(const RgbView& v) override {
        Seen s{v.width, v.height, {}};
        // Rows are copied one at a time because stride may be longer than width * 3. Dropping the
        // padding lets a test find pixel (x, y) at (y * width + x) * 3.
        for (int y = 0; y < v.height; ++y)
            s.pixels.insert(s.pixels.end(), v.data + y * v.stride, v.data + y * v.stride + v.width * 3);
        // The call is recorded before either throw, so calls.size() counts the current call and
        // failed calls show up in the record as well.
        calls.push_back(std::move(s));
        if (calls.size() == 1 && throw_on_warmup) throw OcrError("warm-up failed");
        if (calls.size() > 1 && throw_on_run) throw OcrError("engine failed");
        std::this_thread::sleep_for(delay);
        return lines;
    }
};

// An engine together with a way to reach the fake inside it. `engine` owns the backend; `fake`
// only points at it and is valid as long as `engine` lives.
struct Engine {
    FakeBackend* fake;
    std::unique_ptr<OcrEngine> engine;
};

// The lines are in place before OcrEngine is constructed, and by the time this returns the warm-up
// has happened, so calls already has one entry.
Engine make(std::vector<OcrLine> lines = {}) {
    auto backend = std::make_unique<FakeBackend>();
    backend->lines = std::move(lines);
    // The raw pointer must be taken before the move, which leaves `backend` null.
    FakeBackend* fake = backend.get();
    return {fake, std::make_unique<OcrEngine>(std::move(backend))};
}

// A plain white picture, so that a test which changes one pixel knows the value of all the others.
QImage filled(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    img.fill(QColor(255, 255, 255));
    return img;
}

TEST(OcrEngine, WarmsUpOnceOnAWhite200By60Image) {
    auto e = make();
    // Construction alone must have made exactly one call. This is an ASSERT because the next line
    // indexes that call.
    ASSERT_EQ(e.fake->calls.size(), 1u);
    const Seen& s = e.fake->calls[0];
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 60);
    // All 36000 bytes must be 255, which checks the colour and the packed size together.
    EXPECT_EQ(std::count(s.pixels.begin(), s.pixels.end(), 255), 200 * 60 * 3);
}

// Builds the engine by hand, since make() would have run the warm-up before the flag could be set.
// The fake throws only on its first call, so recognize(), the second, gets the line.
TEST(OcrEngine, FailedWarmUpIsIgnored) {
    auto backend = std::make_unique<FakeBackend>();
    backend->throw_on_warmup = true;
    backend->lines = {{{}, "题目", 0.9}};
    OcrEngine engine(std::move(backend));
    EXPECT_EQ(engine.recognize(filled(100, 50)).text, "题目");
}

// The null has to be caught in the constructor itself, because the warm-up there would otherwise
// call through it.
TEST(OcrEngine, NoBackendIsAnError) { EXPECT_THROW(OcrEngine(nullptr), OcrError); }

// The factor depends on the larger side alone, and each side is multiplied and cut to a whole
// number: 699 * 2.2 = 1537.8 gives 1537, and 1099 * 1.7 = 1868.3 gives 1868. The sizes sit on both
// sides of the 700 and 1100 limits.
TEST(OcrEngine, UpscalesSmallCaptures) {
    struct Case {
        int w, h, want_w, want_h;
    };
    const Case cases[] = {
        {699, 300, 1537, 660},   // larger side below 700: x2.2, truncated
        {700, 300, 1190, 510},   // 700 to below 1100: x1.7
        {1099, 1099, 1868, 1868},
        {1100, 400, 1100, 400},  // 1100 and more: as is
        {300, 699, 660, 1537},   // the larger side decides, portrait too
        {1, 1, 2, 2},
        {2000, 50, 2000, 50},
    };
    for (const Case& c : cases) {
        // A fresh engine per case keeps the recognition at calls[1].
        auto e = make();
        e.engine->recognize(filled(c.w, c.h));
        ASSERT_EQ(e.fake->calls.size(), 2u);
        EXPECT_EQ(e.fake->calls[1].width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(e.fake->calls[1].height, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(OcrEngine, HandsTheEngineRgbBytesOfAnyImageFormat) {
    // 1100 wide so no resampling blurs the probe pixel.
    struct Case {
        QImage::Format format;
        QColor colour;
        int r, g, b;
    };
    // Three different channel values per colour show up swapped channels, which a grey pixel could
    // not.
    const Case cases[] = {
        {QImage::Format_RGB32, QColor(200, 30, 10), 200, 30, 10},
        {QImage::Format_ARGB32, QColor(10, 200, 30), 10, 200, 30},
        {QImage::Format_RGB888, QColor(1, 2, 3), 1, 2, 3},
        {QImage::Format_Grayscale8, QColor(77, 77, 77), 77, 77, 77},
    };
    for (const Case& c : cases) {
        auto e = make();
        QImage img = filled(1100, 20, c.format);
        // Only this pixel differs from white, so a wrong row stride or offset reads 255 and fails.
        img.setPixelColor(7, 5, c.colour);
        e.engine->recognize(img);
        const Seen& s = e.fake->calls.at(1);
        // Row 5, column 7 of a packed 1100 wide picture: 5507 pixels in, byte 16521.
        const size_t at = (5 * 1100 + 7) * 3;
        EXPECT_EQ(s.pixels[at], c.r) << c.format;
        EXPECT_EQ(s.pixels[at + 1], c.g) << c.format;
        EXPECT_EQ(s.pixels[at + 2], c.b) << c.format;
    }
}

// The limit is strict, so a score of exactly 0.25 is dropped, and so is a score that is not a
// number. Confidence is the plain mean over the kept lines, as in (0.9 + 0.26) / 2 = 0.58, and 0
// when none is kept.
TEST(OcrEngine, KeepsLinesScoredAboveAQuarter) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::string text;
        double confidence;
    };
    // Trimming is done on the joined text and not per line: the blank after 上升 stays because a
    // line break follows it. A kept line holding only a blank vanishes from the text but still
    // weighs in the mean, (0.9 + 0.5) / 2 = 0.7.
    const Case cases[] = {
        {"filter", {{{}, "甲", 0.9}, {{}, "乙", 0.25}, {{}, "丙", 0.24}, {{}, "丁", 0.26}}, "甲\n丁", (0.9 + 0.26) / 2},
        {"all dropped", {{{}, "甲", 0.25}, {{}, "乙", 0.24}}, "", 0.0},
        {"nothing found", {}, "", 0.0},
        {"score not a number", {{{}, "甲", nan}, {{}, "乙", 0.5}}, "乙", 0.5},
        {"order kept, ends trimmed", {{{}, "  A．上升 ", 0.8}, {{}, "B．下降  ", 0.6}}, "A．上升 \nB．下降", 0.7},
        {"blank line still counts", {{{}, " ", 0.9}, {{}, "乙", 0.5}}, "乙", 0.7},
    };
    for (const Case& c : cases) {
        auto e = make(c.lines);
        const auto r = e.engine->recognize(filled(100, 40));
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_NEAR(r.confidence, c.confidence, 1e-12) << c.name;
    }
}

TEST(OcrEngine, SecondsCoverTheEngineCall) {
    auto e = make({{{}, "甲", 0.9}});
    // Set after make(), so the warm-up is not slowed. Only a lower bound is checked below, as
    // sleep_for may sleep longer than asked but not shorter.
    e.fake->delay = std::chrono::milliseconds(30);
    const auto r = e.engine->recognize(filled(100, 40));
    EXPECT_GE(r.seconds, 0.03);
    e.fake->lines.clear();
    EXPECT_GE(e.engine->recognize(filled(100, 40)).seconds, 0.03) << "also when nothing is found";
}

TEST(OcrEngine, EngineFailureReachesTheCaller) {
    auto e = make();
    e.fake->throw_on_run = true;
    EXPECT_THROW(e.engine->recognize(filled(100, 40)), OcrError);
}

// The backend has a line ready, so an empty text shows that it was not asked. The one recorded
// call is the warm-up.
TEST(OcrEngine, NullImageGivesNothingWithoutCallingTheEngine) {
    auto e = make({{{}, "甲", 0.9}});
    const auto r = e.engine->recognize(QImage());
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.confidence, 0.0);
    EXPECT_EQ(e.fake->calls.size(), 1u);
}

// ---- PP-OCR pieces -----------------------------------------------------------

// keys a b c; classes: 0 blank, 1 a, 2 b, 3 c, 4 space. The decoder reads
// scores before the softmax: the logs of the probabilities are such scores,
// shifted by a constant a softmax ignores.
std::vector<float> logits_for(const std::vector<std::pair<int, float>>& steps) {
    std::vector<float> p;
    for (const auto& [k, top] : steps) {
        std::vector<float> row(5, std::log((1.0f - top) / 4) + 7.0f);
        row[k] = std::log(top) + 7.0f;
        p.insert(p.end(), row.begin(), row.end());
    }
    // The result is steps by classes, row after row, the layout ctc_decode is told about through
    // its step and class counts.
    return p;
}

// The winners read blank, a, a, blank, a, b, space, c, c. The second a is a repeat and goes; the
// blank at step 3 makes the a at step 4 a new character. That leaves "aab c" at steps 1, 4, 5, 6
// and 7, with a mean score of 3.3 / 5 = 0.66.
TEST(CtcDecode, CollapsesRepeatsDropsBlanksAndMapsTheLastClassToASpace) {
    const std::vector<std::string> keys = {"a", "b", "c"};
    const auto p = logits_for({{0, .9f}, {1, .8f}, {1, .6f}, {0, .9f}, {1, .7f}, {2, .5f}, {4, .9f}, {3, .4f}, {3, .9f}});
    const auto d = ocr_ai::detail::ctc_decode(p.data(), 9, 5, keys);
    EXPECT_EQ(d.text(), "aab c");
    EXPECT_EQ(d.steps, (std::vector<int>{1, 4, 5, 6, 7}));
    // Mean top probability of the kept characters only (first of a repeat).
    EXPECT_NEAR(d.score, (.8 + .7 + .5 + .9 + .4) / 5, 1e-6);
}

// With no character kept there is nothing to average, and the score must be 0 and not the result
// of dividing by zero.
TEST(CtcDecode, AllBlankIsEmptyWithScoreZero) {
    const auto p = logits_for({{0, .9f}, {0, .9f}});
    const auto d = ocr_ai::detail::ctc_decode(p.data(), 2, 5, {"a", "b", "c"});
    EXPECT_TRUE(d.chars.empty());
    EXPECT_EQ(d.score, 0.0);
}

// Gaps are positions on the same step axis as the characters. 6.5 lies between "5" at step 3 and
// "B" at step 10, so the blank goes there; 0.5 and 13.0 lie outside steps 1 to 12 and add nothing.
TEST(JoinAtGaps, PutsABlankWhereTheRowWasSplit) {
    ocr_ai::detail::Decoded d;
    d.chars = {"A", "．", "5", "B", "．", "6"};
    d.steps = {1, 2, 3, 10, 11, 12};
    struct Case {
        std::vector<double> gaps;
        std::string want;
    };
    const Case cases[] = {
        {{6.5}, "A．5 B．6"},
        {{}, "A．5B．6"},
        {{0.5, 13.0}, "A．5B．6"},  // before the first or after the last character: nothing
        {{2.5, 6.5}, "A． 5 B．6"},
    };
    for (const Case& c : cases) EXPECT_EQ(ocr_ai::detail::join_at_gaps(d, c.gaps), c.want);

    // Both gaps touch the blank already read at step 3, one on each side of it, so neither may add
    // another.
    d.chars = {" ", "A", " ", "B", " "};
    d.steps = {0, 1, 3, 5, 6};
    EXPECT_EQ(ocr_ai::detail::join_at_gaps(d, {2.0, 4.0}), "A B") << "no second blank, none at the ends";

    d.chars = {"\u3000", "A", " ", "\u3000"};
    d.steps = {0, 3, 5, 6};
    EXPECT_EQ(ocr_ai::detail::join_at_gaps(d, {}), "A") << "ideographic blanks at the ends go too";
}

// In these cases a run of dashes and underscores, blanks within it included, becomes four
// underscores once it has at least one underscore and more than one mark. A lone underscore, as in
// a_1, stays, and so do dashes without an underscore, which may be minus signs.
TEST(TidyBlanks, UnderlineReadsBecomeOneBlank) {
    const std::pair<const char*, const char*> cases[] = {
        {"根分别是__- __和_---- -。", "根分别是____和____。"},
        {"______", "____"},
        {"a_1", "a_1"},
        {"x--y", "x--y"},
        {"是----_。", "是____。"},  // how a 2x capture reads a blank
        {"A.-4B.-_", "A.-4B.____"},
        {"是_ 和", "是_ 和"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(ocr_ai::detail::tidy_blanks(in), want) << in;
}

// The option boxes start between y 58 and 61, so level tops cannot be required. The last line
// starts at 93, only two pixels below the lowest option box, which ends at 91, and must still be a
// row of its own.
TEST(GroupRows, MergesARowSplitAtWideGapsAndOrdersTopToBottom) {
    // Stem, an option row in four boxes (not quite level), a last line close
    // below; given out of order.
    const Box stem{10, 10, 600, 30};
    const Box a{10, 60, 80, 30}, b{200, 58, 80, 31}, c{400, 61, 80, 30}, d{600, 59, 120, 30};
    const Box last{10, 93, 400, 30};
    const auto rows = ocr_ai::detail::group_rows({c, last, a, stem, d, b});
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 1u);
    EXPECT_EQ(rows[0][0].y, stem.y);
    // Within a row the order is by x, whatever the order of the input.
    ASSERT_EQ(rows[1].size(), 4u);
    EXPECT_EQ(rows[1][0].x, a.x);
    EXPECT_EQ(rows[1][1].x, b.x);
    EXPECT_EQ(rows[1][2].x, c.x);
    EXPECT_EQ(rows[1][3].x, d.x);
    ASSERT_EQ(rows[2].size(), 1u);
    EXPECT_EQ(rows[2][0].y, last.y);
}


namespace more_pieces {

using ocr_ai::detail::Decoded;
using ocr_ai::detail::StepSpan;

// chars and steps run in parallel, one step per character, with steps rising. The score keeps its
// default, as these tests do not look at it.
Decoded decoded(std::vector<std::string> chars, std::vector<int> steps) {
    Decoded d;
    d.chars = std::move(chars);
    d.steps = std::move(steps);
    return d;
}

// wide_gaps finds the places and join_at_gaps puts the blanks in. What counts as wide depends on
// the row: 升 to B is 6 steps where the other distances are 2 to 4, and in the number row 4 to B is
// 5 steps where the others are 1.
TEST(WideGaps, ABlankWhereTwoCharactersStandFarApartForTheRowsPitch) {
    // Steps as the recogniser gives them for option rows: an em is about
    // four steps, half-width characters about two.
    struct Case {
        const char* name;
        Decoded d;
        std::string want;
    };
    // The cases without a new blank mark the other side of the rule. A comma followed by 5 steps
    // is ordinary loose setting, a blank already read is not doubled, and two characters give one
    // distance with nothing to compare it to.
    const Case cases[] = {
        {"glued CJK options",
         decoded({"A", "．", "上", "升", "B", "．", "下", "降", "C", "．", "不", "变"},
                 {2, 4, 8, 11, 17, 19, 23, 27, 33, 35, 39, 42}),
         "A．上升 B．下降 C．不变"},
        {"glued numbers", decoded({"A", ".", "-", "4", "B", ".", "0", "C", ".", "4"}, {1, 2, 3, 4, 9, 10, 11, 16, 17, 18}),
         "A.-4 B.0 C.4"},
        {"even CJK text", decoded({"将", "密", "闭", "容", "器", "放"}, {1, 5, 9, 12, 16, 20}), "将密闭容器放"},
        {"punctuation set loose", decoded({"热", "，", "容", "器", "内", "气"}, {1, 4, 9, 12, 16, 20}), "热，容器内气"},
        {"a blank already read", decoded({"A", "．", "是", " ", "B", "．", "否"}, {1, 3, 7, 10, 14, 16, 20}),
         "A．是 B．否"},
        {"too short to tell", decoded({"A", "B"}, {1, 20}), "AB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ocr_ai::detail::join_at_gaps(c.d, ocr_ai::detail::wide_gaps(c.d)), c.want) << c.name;
    }
}

// A span covers a stretch of steps. Characters inside it are replaced by one "____"; with none
// inside, the blank is inserted where the span falls, here between 是 at step 1 and ℃ at step 12.
// Characters past the end stay, such as the full stop at step 9 after a span ending at 8.
TEST(KeepUnderlines, WhatWasReadOverALineBecomesOneBlank) {
    struct Case {
        const char* name;
        Decoded d;
        std::vector<StepSpan> underlines;
        std::string want;
    };
    const Case cases[] = {
        {"read as dashes", decoded({"是", "-", "-", "-", "_", "。"}, {1, 4, 6, 8, 10, 12}), {{3, 10}}, "是____。"},
        {"read as nothing", decoded({"是", "℃", "。"}, {1, 12, 14}), {{3, 10}}, "是____℃。"},
        {"at the end", decoded({"是", "—"}, {1, 5}), {{3, 10}}, "是____"},
        {"two blanks", decoded({"是", "_", "和", "-", "。"}, {1, 5, 9, 13, 17}), {{3, 7}, {11, 15}}, "是____和____。"},
        {"a word after it keeps its blank", decoded({"_", ".", " ", "I"}, {2, 9, 10, 11}), {{0, 8}}, "____. I"},
        {"no line, no change", decoded({"x", "-", "-", "y"}, {1, 2, 3, 4}), {}, "x--y"},
    };
    for (const Case& c : cases) EXPECT_EQ(ocr_ai::detail::keep_underlines(c.d, c.underlines).text(), c.want) << c.name;
}

// `read` is the area a tile gives to the detector and `keep` the part of it the tile answers for.
// The keeps must cover the picture without overlap, while the reads may overlap to give context.
TEST(DetectorTiles, BoundedPiecesThatCoverThePictureOnce) {
    using ocr_ai::detail::detector_tiles;
    const std::pair<int, int> sizes[] = {{32, 32},   {992, 640},  {2400, 1344}, {1504, 2400},
                                         {4992, 4992}, {4800, 1344}, {5024, 32},  {32, 5024}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto tiles = detector_tiles(w, h);
        ASSERT_FALSE(tiles.empty());
        // One counter per 32 x 32 cell. This works because the picture sizes used here are
        // multiples of 32.
        std::vector<int> covered(static_cast<size_t>(w) * h / (32 * 32), 0);
        for (const auto& t : tiles) {
            EXPECT_LE(static_cast<long long>(t.read.w) * t.read.h, ocr_ai::detail::kDetMaxArea);
            EXPECT_LE(std::max(t.read.w, t.read.h), ocr_ai::detail::kDetMaxSide);
            EXPECT_EQ(t.read.w % 32, 0);
            EXPECT_EQ(t.read.h % 32, 0);
            // keep must lie inside read, and read inside the picture.
            EXPECT_GE(t.keep.x, t.read.x);
            EXPECT_GE(t.keep.y, t.read.y);
            EXPECT_LE(t.keep.x + t.keep.w, t.read.x + t.read.w);
            EXPECT_LE(t.keep.y + t.keep.h, t.read.y + t.read.h);
            EXPECT_LE(t.read.x + t.read.w, w);
            EXPECT_LE(t.read.y + t.read.h, h);
            for (int y = t.keep.y; y < t.keep.y + t.keep.h; y += 32)
                for (int x = t.keep.x; x < t.keep.x + t.keep.w; x += 32) ++covered[(y / 32) * (w / 32) + x / 32];
        }
        // A cell left out would count 0 and one kept by two tiles would count 2, so every counter
        // has to be exactly 1.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()));
        if (tiles.size() > 1) {
            // Context beyond a seam, where there is picture beyond it.
            for (const auto& t : tiles) {
                // A tile that starts at the left edge of the picture has no seam there and needs
                // no margin.
                if (t.keep.x > 0) {
                    EXPECT_GE(t.keep.x - t.read.x, ocr_ai::detail::kDetTileMargin);
                }
                if (t.keep.x + t.keep.w < w) {
                    EXPECT_GE(t.read.x + t.read.w - t.keep.x - t.keep.w, ocr_ai::detail::kDetTileMargin);
                }
            }
        }
    }
    EXPECT_EQ(detector_tiles(992, 640).size(), 1u) << "a usual capture is one piece";
}


// A net of one layer, with OpenCV's own hard swish after it when asked (the
// module's layers do theirs inside), run unfused on `input`.
cv::Mat run_layer(cv::dnn::LayerParams& lp, bool opencv_swish, const cv::Mat& input) {
    cv::dnn::Net net;
    net.addLayerToPrev(lp.name, lp.type, lp);
    if (opencv_swish) {
        cv::dnn::LayerParams act;
        net.addLayerToPrev("act", "HardSwish", act);
    }
    // Without fusion the convolution and the hard swish run as the separate layers set up here.
    net.enableFusion(false);
    net.setInput(input);
    // The clone gives the caller a result of its own, apart from the net that ends here.
    return net.forward().clone();
}

// The module's 3x3 and 5x5 depthwise layers against OpenCV's own
// convolution (and hard swish) on the same weights: every stride the nets
// use, planes narrower and wider than a vector, and a batch of two.
cv::Mat depthwise_by(bool opencv, const cv::Mat& input, const cv::Mat& weights, const cv::Mat& bias, int stride_h,
                     int stride_w, bool swish) {
    // The weights are shaped channels, 1, taps, taps, so the kernel size is read off the third
    // dimension.
    const int taps = weights.size[2];
    cv::dnn::LayerParams lp;
    lp.name = "dw";
    lp.type = opencv ? "Convolution" : taps == 3 ? "Depthwise3x3" : "Depthwise5x5";
    lp.blobs = {weights, bias};
    lp.set("stride_h", stride_h);
    lp.set("stride_w", stride_w);
    if (opencv) {
        lp.set("kernel_size", taps);
        // Half the kernel on each side, 1 for 3 taps and 2 for 5, keeps the plane's size at stride
        // 1.
        lp.set("pad", taps / 2);
        // As many groups as channels is what makes OpenCV's convolution depthwise.
        lp.set("group", weights.size[0]);
        lp.set("num_output", weights.size[0]);
        lp.set("bias_term", true);
    } else {
        lp.set("hard_swish", swish ? 1 : 0);
    }
    // The extra layer is for OpenCV's side only. The module's layer has already applied the swish,
    // and a second one would change the result.
    return run_layer(lp, opencv && swish, input);
}

TEST(DepthwiseLayers, GiveWhatOpenCvsConvolutionGives) {
    // The layer types must be known to OpenCV before run_layer builds a net that names them.
    ocr_ai::detail::register_depthwise_layers();
    ocr_ai::detail::register_depthwise_layers();  // a second registration changes nothing
    struct Case {
        int taps, batch, channels, h, w, stride_h, stride_w;
        bool swish;
    };
    // In the 1x1 planes all taps but the centre one fall on padding, and planes of 2 x 3 are
    // smaller than the 5-tap kernel.
    const Case cases[] = {
        {5, 1, 3, 12, 37, 1, 1, false}, {5, 2, 4, 6, 200, 1, 1, true}, {5, 1, 5, 7, 33, 2, 1, true},
        {5, 1, 3, 9, 41, 2, 2, false},  {5, 1, 2, 8, 18, 1, 2, true},  {5, 1, 3, 1, 1, 1, 1, true},
        {5, 1, 2, 2, 3, 2, 2, false},   {5, 1, 2, 5, 64, 2, 2, true},  {5, 1, 4, 3, 29, 1, 1, false},
        {3, 2, 4, 6, 203, 1, 1, true},  {3, 1, 5, 24, 240, 2, 1, true}, {3, 1, 3, 12, 41, 1, 2, true},
        {3, 1, 2, 9, 40, 2, 2, false},  {3, 1, 3, 1, 1, 1, 1, true},   {3, 1, 2, 2, 3, 2, 2, true},
    };
    // A fixed seed, so a failing case fails again with the same numbers.
    cv::RNG rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << "x" << c.taps << " on " << c.batch << "x" << c.channels << "x"
                                        << c.h << "x" << c.w << " stride " << c.stride_h << "," << c.stride_w
                                        << (c.swish ? " hard swish" : ""));
        cv::Mat input(std::vector<int>{c.batch, c.channels, c.h, c.w}, CV_32F);
        cv::Mat weights(std::vector<int>{c.channels, 1, c.taps, c.taps}, CV_32F);
        cv::Mat bias(1, c.channels, CV_32F);
        // Wide enough that hard swish meets all three of its pieces.
        rng.fill(input, cv::RNG::UNIFORM, -2.0, 2.0);
        rng.fill(weights, cv::RNG::UNIFORM, -1.0, 1.0);
        rng.fill(bias, cv::RNG::UNIFORM, -1.0, 1.0);
        const cv::Mat want = depthwise_by(true, input, weights, bias, c.stride_h, c.stride_w, c.swish);
        const cv::Mat got = depthwise_by(false, input, weights, bias, c.stride_h, c.stride_w, c.swish);
        ASSERT_EQ(got.size, want.size);
        // The largest single difference counts, so one wrong position cannot hide in an average.
        // The bound leaves room for another order of additions.
        EXPECT_LT(cv::norm(got, want, cv::NORM_INF), 1e-4);
    }
}

// The module's 1x1 layer against OpenCV's own convolution (and hard swish),
// with both its kernels: the nets' channel counts, counts and planes that
// leave part tiles (rows past a multiple of 6, positions past 16 and past
// a packed block), a one-position plane and a batch of two.
cv::Mat pointwise_by(bool opencv, const cv::Mat& input, const cv::Mat& weights, const cv::Mat& bias, bool swish,
                     bool channels_last = false) {
    cv::dnn::LayerParams lp;
    lp.name = "pw";
    lp.type = opencv ? "Convolution" : "Pointwise";
    lp.blobs = {weights, bias};
    if (opencv) {
        lp.set("kernel_size", 1);
        lp.set("num_output", weights.size[0]);
        lp.set("bias_term", true);
    } else {
        lp.set("hard_swish", swish ? 1 : 0);
        lp.set("channels_last", channels_last ? 1 : 0);
    }
    cv::Mat out = run_layer(lp, opencv && swish, input);
    // OpenCV's result comes channel by channel, so only the reference has to be turned round
    // before the two can be compared.
    if (!opencv || !channels_last) return out;
    // (N, M, H, W) to (N, H*W, M) by hand.
    const int n = out.size[0], m = out.size[1], plane = out.size[2] * out.size[3];
    cv::Mat t(std::vector<int>{n, plane, m}, CV_32F);
    // With 14 channels and 38 positions, channel 2 at position 3 moves from 2 * 38 + 3 = 79 to 3 *
    // 14 + 2 = 44.
    for (int b = 0; b < n; ++b)
        for (int c = 0; c < m; ++c)
            for (int p = 0; p < plane; ++p)
                t.ptr<float>()[(size_t(b) * plane + p) * m + c] = out.ptr<float>()[(size_t(b) * m + c) * plane + p];
    return t;
}

TEST(PointwiseLayer, GivesWhatOpenCvsConvolutionGives) {
    ocr_ai::detail::register_pointwise_layer();
    struct Case {
        int batch, in, out, h, w;
        bool swish, channels_last;
    };
    // 6625 outputs are 1104 sixes and one left over; a 2 x 9 plane is 16 positions and two left
    // over.
    const Case cases[] = {
        {1, 240, 240, 3, 80, true, false}, {2, 64, 128, 6, 41, true, false}, {1, 16, 32, 12, 160, false, false},
        {1, 7, 5, 1, 1, true, false},      {1, 3, 13, 2, 9, false, false},   {2, 480, 480, 1, 67, true, false},
        {1, 33, 20, 5, 26, false, false},  {2, 120, 6625, 1, 60, false, true}, {1, 9, 14, 2, 19, true, true},
    };
    cv::RNG rng(11);
    for (const bool portable : {false, true}) {
        // The switch outlives the call, which is why it is turned off again after the loops.
        ocr_ai::detail::use_portable_pointwise_kernel(portable);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.batch << "x" << c.in << "x" << c.h << "x" << c.w << " -> " << c.out
                                            << (c.swish ? " hard swish" : "") << (c.channels_last ? " channels last" : "")
                                            << (portable ? " portable" : ""));
            cv::Mat input(std::vector<int>{c.batch, c.in, c.h, c.w}, CV_32F);
            cv::Mat weights(std::vector<int>{c.out, c.in, 1, 1}, CV_32F);
            cv::Mat bias(1, c.out, CV_32F);
            rng.fill(input, cv::RNG::UNIFORM, -2.0, 2.0);
            // Weights shrink with the square root of the input count, to about 0.046 for 480
            // inputs. Sums then stay of similar size for 3 inputs or 480, and one error bound fits
            // all cases.
            rng.fill(weights, cv::RNG::UNIFORM, -1.0 / std::sqrt(c.in), 1.0 / std::sqrt(c.in));
            rng.fill(bias, cv::RNG::UNIFORM, -1.0, 1.0);
            const cv::Mat want = pointwise_by(true, input, weights, bias, c.swish, c.channels_last);
            const cv::Mat got = pointwise_by(false, input, weights, bias, c.swish, c.channels_last);
            ASSERT_EQ(got.size, want.size);
            EXPECT_LT(cv::norm(got, want, cv::NORM_INF), 1e-4);
        }
    }
    ocr_ai::detail::use_portable_pointwise_kernel(false);
}

}  // namespace more_pieces

}  // namespace
