/*
 * Pins the exact text and numbers that the home:: helpers return for the home page and the
 * overlay's footers. Plain records, rectangles, usage counts and key maps go straight into the
 * helpers, so no widget is created and no state passes from one test to the next. Most tests walk
 * a table of inputs and expected results, and a failing text row prints its own input. Changing a
 * wording, a length limit or a rounding rule means changing the matching row as well.
 */
#include <gtest/gtest.h>

#include <limits>

#include "home/home_logic.h"

TEST(TargetLabel, WindowRegionOrNothing) {
    struct Case {
        const char* cfg;
        const char* text;
        const char* tooltip;
    };
    // The label keeps 12 characters of the title: the 13-character one loses its last and gains an
    // ellipsis, the 12-character one stays whole. The tooltip carries the full title either way.
    // An empty title shows the word 窗口 in its place, but leaves the tooltip bare after the colon.
    const Case cases[] = {
        {R"({"src": "window", "win_hwnd": 7, "win_title": "一二三四五六七八九十甲乙丙"})", "窗口：一二三四五六七八九十甲乙…",
         "监控窗口：一二三四五六七八九十甲乙丙"},
        {R"({"src": "window", "win_hwnd": 7, "win_title": "刚好十二个字的窗口标题啊", "win_ratio": {"x": 0.1}})",
         "窗口：刚好十二个字的窗口标题啊 · 已框选区域", "监控窗口：刚好十二个字的窗口标题啊"},
        {R"({"src": "window", "win_hwnd": 7, "win_title": ""})", "窗口：窗口", "监控窗口："},
        // A window without a handle is no window mode: the rectangle counts.
        {R"({"src": "window", "region": {"left": 5, "top": 6, "width": 900, "height": 420}})", "900×420", "监控区域 @ (5,6)"},
        {R"({"region": {"left": 0, "top": 0, "width": 0, "height": 0}})", "未设置区域", ""},
        // No region of its own: the default one, which the scan would watch.
        {R"({"region": [5, 6]})", "900×420", "监控区域 @ (100,100)"},
    };
    for (const auto& c : cases) {
        const auto label = home::target_label(Json::parse(c.cfg));
        EXPECT_EQ(label.text.toStdString(), c.text) << c.cfg;
        EXPECT_EQ(label.tooltip.toStdString(), c.tooltip) << c.cfg;
        // Only the shared start of the style is fixed; whatever follows it may differ from case to
        // case.
        EXPECT_TRUE(label.style.startsWith("border-radius:9px;padding:2px 8px;font-size:10.5px;"));
    }
}

TEST(WindowItem, TitleSizeAndMinimised) {
    EXPECT_EQ(home::window_item_label({1, "记事本", 800, 600, false}), "记事本  ·  800×600");
    EXPECT_EQ(home::window_item_label({1, "", 300, 200, true}), "(无标题)  ·  300×200（最小化）");
    // Titles in the list stop at 26 characters, and unlike the target label they get no ellipsis.
    const std::string long_title(40, 'x');
    EXPECT_EQ(home::window_item_label({1, long_title, 1, 2, false}), QString(26, 'x') + "  ·  1×2");
}

TEST(WindowArea, FractionsClampedIntoTheWindow) {
    const platform::WindowRect win{100, 50, 1000, 500};
    struct Case {
        platform::WindowRect r;
        double x, y, w, h;
    };
    // Offsets are taken from the window's corner and divided by its size: (200-100)/1000 gives 0.1
    // and 250/500 gives 0.5. A start left of the window becomes 0 while the width stays 0.5. In
    // the third row 0.6 is cut to 0.2, because 0.8 is already used. In the fourth, 0.995 is held
    // at 0.99 and the size at 0.02, so the least area wins even though the sum passes 1.
    const Case cases[] = {
        {{200, 100, 500, 250}, 0.1, 0.1, 0.5, 0.5},
        {{50, 100, 500, 250}, 0.0, 0.1, 0.5, 0.5},          // starting left of the window
        {{900, 400, 600, 300}, 0.8, 0.7, 0.2, 0.3},         // partly outside: cut to the edge
        {{1095, 548, 50, 50}, 0.99, 0.99, 0.02, 0.02},      // beyond the last corner: the least area
        {{123, 77, 333, 111}, 0.023, 0.054, 0.333, 0.222},  // rounded to 4 decimals
    };
    for (const auto& c : cases) {
        const Json r = home::win_ratio(c.r, win);
        EXPECT_DOUBLE_EQ(r["x"].get<double>(), c.x);
        EXPECT_DOUBLE_EQ(r["y"].get<double>(), c.y);
        EXPECT_DOUBLE_EQ(r["w"].get<double>(), c.w);
        EXPECT_DOUBLE_EQ(r["h"].get<double>(), c.h);
    }
    // Taking the size as 1 avoids a division by zero: 10/1 is then limited to 1.0.
    EXPECT_EQ(home::win_ratio({0, 0, 10, 10}, {0, 0, 0, 0})["w"], 1.0) << "a window of no size counts as 1 pixel";
}

TEST(AnswerFooter, FromTheCycleThatAnswered) {
    scan::AnswerOrigin bank;
    bank.bank_used = true;
    bank.bank_score = 0.9149;
    scan::AnswerOrigin vision;
    vision.used_vision = true;
    vision.last_usage = ocr_ai::TokenUsage{120, 45, 165};
    scan::AnswerOrigin no_usage;
    no_usage.last_usage = ocr_ai::TokenUsage{0, 0, 0};
    // A bank hit shows its score to two decimals, 0.9149 as 0.91, and leaves the time out.
    EXPECT_EQ(home::answer_footer(bank, 0.0), "本地题库命中 · 相似度 0.91 · 0 token（可点「纠错」改答案）");
    EXPECT_EQ(home::answer_footer(vision, 3.456), "图片作答 3.46s · 输入 120 / 输出 45 tokens");
    // Counts of zero read the same as no origin at all: the hint about dragging and correcting
    // takes the place of the numbers.
    EXPECT_EQ(home::answer_footer(no_usage, 1.0), "AI 1.00s · 可拖动 / 可纠错");
    EXPECT_EQ(home::answer_footer(std::nullopt, 2.5), "AI 2.50s · 可拖动 / 可纠错");

    // Counts as a server may send them: far too large, or below zero.
    scan::AnswerOrigin odd;
    odd.last_usage = ocr_ai::TokenUsage{std::numeric_limits<long long>::max(), -7, std::numeric_limits<long long>::max()};
    // One positive count is enough to show both; the negative one is printed as 0.
    EXPECT_EQ(home::answer_footer(odd, 1.0), "AI 1.00s · 输入 9223372036854775807 / 输出 0 tokens");
    odd.last_usage = ocr_ai::TokenUsage{-3, -4, -7};
    EXPECT_EQ(home::answer_footer(odd, 1.0), "AI 1.00s · 可拖动 / 可纠错");
}

// A failure in the overlay's footer: short, and what to do said in Chinese
// when the text carries advice, the server's own words left to the log.
TEST(FailureFooter, TheKindAndTheAdviceInShort) {
    struct Case {
        const char* failure;
        const char* footer;
    };
    // Advice is what stands in the full-width brackets at the end. With it, the footer keeps the
    // kind before the first colon, plus the status number if there is one, and drops the text
    // between. Without it the message itself is shown, cut to 48 characters and an ellipsis when
    // longer.
    const Case cases[] = {
        {"HTTPError: 401 Unauthorized: Incorrect API key provided: sk-abc…（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）",
         "没拿到答案：HTTPError 401 · Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key（详情见运行日志，可点「重问」再试）"},
        {"APIError: the model is overloaded（服务繁忙：稍后再试）",
         "没拿到答案：APIError · 服务繁忙：稍后再试（详情见运行日志，可点「重问」再试）"},
        {"HTTPError: 401 Unauthorized: invalid api key",
         "没拿到答案：HTTPError: 401 Unauthorized: invalid api key（详情见运行日志，可点「重问」再试）"},
        {"TimeoutError: 等了 90 秒没有回音：检查网络，或换一个更快的模型后再试一次，再试一次，再试一次",
         "没拿到答案：TimeoutError: 等了 90 秒没有回音：检查网络，或换一个更快的模型后再试一次，再试…（详情见运行日志，可点「重问」再试）"},
    };
    for (const auto& c : cases) EXPECT_EQ(home::failure_footer(QString::fromUtf8(c.failure)), QString::fromUtf8(c.footer)) << c.failure;
}

TEST(HotkeyHint, ShowsTheKeysThatRunEachAction) {
    // With no usable key the hint is this closing phrase alone, so the wide spaces and the bar
    // belong to the tail and must vanish with the keys.
    const QString tail = QString::fromUtf8("\u3000|\u3000关窗后在托盘后台运行");
    struct Case {
        Json hotkeys;
        QString shown;
    };
    // Names are shown in capitals, f12 as F12. In the shared row F3 goes to shot, so pause
    // disappears, and neither "Enter" nor the number 5 counts as a key.
    const Case cases[] = {
        {{{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}},
         "F1 框选 · F2 暂停 · F3 立即识别 · F4 重问 · F5 答案窗" + tail},
        {{{"region", "F9"}, {"pause", "f12"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}},
         "F9 框选 · F12 暂停 · F3 立即识别 · F4 重问 · F5 答案窗" + tail},
        // The later action of a shared key gets it; keys that do not work are left out.
        {{{"region", "F1"}, {"pause", "F3"}, {"shot", "F3"}, {"again", "Enter"}, {"overlay", 5}},
         "F1 框选 · F3 立即识别" + tail},
        {Json::object(), QString::fromUtf8("关窗后在托盘后台运行")},
    };
    for (const Case& c : cases) EXPECT_EQ(home::hotkey_hint(c.hotkeys), c.shown) << c.hotkeys.dump();
}
