#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "build_settings.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"

namespace key = config_store::key;
using config_store::DEFAULTS;

namespace {

struct Key {
    const char* name;
    Json (*read)(const Json&);
};

// The name is spelled once, so the table cannot pair a key with another
// key's accessor.
#define KEY(name) Key{#name, [](const Json& cfg) { return Json(key::name(cfg)); }}

const std::vector<Key> kFlags = {KEY(dedupe), KEY(bank_first), KEY(auto_save_bank), KEY(check_update),
                                 KEY(animations)};
const std::vector<Key> kWholeNumbers = {KEY(max_tokens), KEY(overlay_width), KEY(overlay_height),
                                        KEY(overlay_font)};
const std::vector<Key> kNumbers = {KEY(temperature), KEY(scan_interval), KEY(overlay_opacity)};
const std::vector<Key> kTexts = {KEY(provider),     KEY(base_url), KEY(api_key),      KEY(model),
                                 KEY(vision_model), KEY(vision_mode), KEY(prompt), KEY(close_action),
                                 KEY(overlay_answer_color), KEY(overlay_text_color)};
const std::vector<Key> kObjects = {KEY(region), KEY(hotkeys)};

#undef KEY

struct Case {
    std::optional<Json> stored;    // nullopt: the key is missing
    std::optional<Json> expected;  // nullopt: DEFAULTS' value
};

void check(const std::vector<Key>& keys, const std::vector<Case>& cases) {
    for (const Key& k : keys) {
        for (const Case& c : cases) {
            Json cfg = Json::object();
            if (c.stored) cfg[k.name] = *c.stored;
            SCOPED_TRACE(std::string(k.name) + " = " + (c.stored ? c.stored->dump() : "missing"));
            EXPECT_EQ(k.read(cfg), c.expected ? *c.expected : DEFAULTS().at(k.name));
        }
    }
}

}  // namespace

TEST(ConfigKeys, AnEmptyRecordReadsAsTheDefaults) {
    for (const auto* keys : {&kFlags, &kWholeNumbers, &kNumbers, &kTexts, &kObjects}) {
        for (const Key& k : *keys) {
            SCOPED_TRACE(k.name);
            ASSERT_TRUE(DEFAULTS().contains(k.name));
            for (const Json& record : {Json::object(), Json(), Json::array({1}), Json("text")})
                EXPECT_EQ(k.read(record), DEFAULTS().at(k.name)) << record.dump();
        }
    }
}

TEST(ConfigKeys, FlagsReadAsPythonsTruthTest) {
    check(kFlags, {
                      {std::nullopt, std::nullopt},
                      {false, false},
                      {true, true},
                      {0, false},
                      {0.0, false},
                      {"", false},
                      {Json(), false},
                      {Json::array(), false},
                      {Json::object(), false},
                      {1, true},
                      {-2, true},
                      {0.5, true},
                      {"no", true},
                      {Json::array({0}), true},
                      {Json{{"a", 0}}, true},
                  });
}

TEST(ConfigKeys, WholeNumbersTakeIntegersAndCutFloats) {
    check(kWholeNumbers, {
                             {std::nullopt, std::nullopt},
                             {7, 7},
                             {0, 0},
                             {-3, -3},
                             {7.9, 7},
                             {-3.5, -3},
                             {1e12, INT_MAX},
                             {-1e12, INT_MIN},
                             {Json(18446744073709551615ULL), INT_MAX},
                             {true, std::nullopt},
                             {"12", std::nullopt},
                             {Json(), std::nullopt},
                             {Json::array({12}), std::nullopt},
                         });
}

TEST(ConfigKeys, NumbersTakeIntegersAndFloatsButNotBooleans) {
    check(kNumbers, {
                        {std::nullopt, std::nullopt},
                        {0.7, 0.7},
                        {2, 2.0},
                        {0, 0.0},
                        {false, std::nullopt},
                        {"1.5", std::nullopt},
                        {Json(), std::nullopt},
                        {Json::object(), std::nullopt},
                    });
}

TEST(ConfigKeys, TextsTakeStringsOnly) {
    check(kTexts, {
                      {std::nullopt, std::nullopt},
                      {"x", "x"},
                      {"", ""},
                      {" spaced ", " spaced "},
                      {5, std::nullopt},
                      {true, std::nullopt},
                      {Json(), std::nullopt},
                      {Json::array({"x"}), std::nullopt},
                  });
}

TEST(ConfigKeys, ObjectsTakeObjectsWhole) {
    check(kObjects, {
                        {std::nullopt, std::nullopt},
                        {Json{{"shot", "F9"}}, Json{{"shot", "F9"}}},
                        {Json::object(), Json::object()},
                        {Json::array({100, 100}), std::nullopt},
                        {"F1", std::nullopt},
                        {Json(), std::nullopt},
                    });
}

TEST(ConfigKeys, TheAnswerSizeFollowsTheAnalysisSizeWhenNotSet) {
    const int above = DEFAULTS().at("overlay_answer_font").get<int>() - DEFAULTS().at("overlay_font").get<int>();
    struct Row {
        const char* cfg;
        int expected;
    };
    const Row rows[] = {
        {R"({"overlay_font": 16})", 16 + above},
        {R"({"overlay_font": 16, "overlay_answer_font": 40})", 40},
        {R"({"overlay_font": 16, "overlay_answer_font": 40.5})", 40},
        {R"({"overlay_font": 16, "overlay_answer_font": "big"})", 16 + above},
        {R"({"overlay_font": "small"})", DEFAULTS().at("overlay_answer_font").get<int>()},
        {R"({"overlay_font": 1e12})", INT_MAX},
    };
    for (const Row& r : rows) EXPECT_EQ(key::overlay_answer_font(Json::parse(r.cfg)), r.expected) << r.cfg;
}

TEST(ConfigKeys, TheWatchedWindowReadsAsNoWindowWhenNotSet) {
    struct Row {
        const char* cfg;
        std::string src, title;
        long long hwnd;
    };
    const Row rows[] = {
        {"{}", key::kNoSource, key::kNoTitle, key::kNoWindow},
        {R"({"src": "window", "win_hwnd": 4294967295, "win_title": "记事本"})", "window", "记事本", 4294967295LL},
        {R"({"src": 1, "win_hwnd": 7.0, "win_title": null})", key::kNoSource, key::kNoTitle, 7},
        {R"({"src": "region", "win_hwnd": "7", "win_title": ["x"]})", "region", key::kNoTitle, key::kNoWindow},
        {R"({"win_hwnd": true})", key::kNoSource, key::kNoTitle, key::kNoWindow},
    };
    for (const Row& r : rows) {
        const Json cfg = Json::parse(r.cfg);
        EXPECT_EQ(key::src(cfg), r.src) << r.cfg;
        EXPECT_EQ(key::win_hwnd(cfg), r.hwnd) << r.cfg;
        EXPECT_EQ(key::win_title(cfg), r.title) << r.cfg;
    }
}

TEST(ConfigKeys, TheServiceAddressIsTheBuildsUnlessAUsableOneIsSet) {
    const std::string build = build_settings::kServiceBase;
    struct Row {
        const char* cfg;
        std::string base;
    };
    const Row rows[] = {
        {"{}", build},
        {R"({"service_base": ""})", build},
        {R"({"service_base": 8787})", build},
        {R"({"service_base": "https://quiz.example.org/"})", "https://quiz.example.org"},
        {R"({"service_base": " http://127.0.0.1:8787// "})", "http://127.0.0.1:8787"},
        {R"({"service_base": "HTTPS://example.org/solvara/"})", "HTTPS://example.org/solvara"},
        {R"({"service_base": "ftp://example.org"})", build},
        {R"j({"service_base": "javascript:alert(1)"})j", build},
        {R"({"service_base": "example.org"})", build},
        {R"({"service_base": "https://"})", build},
        {R"({"service_base": "https://me:secret@example.org"})", build},
        {R"({"service_base": "https://example.org/?x=1"})", build},
        {R"({"service_base": "https://example.org/#top"})", build},
        {R"({"service_base": "https://exa mple.org"})", build},
    };
    for (const Row& r : rows) EXPECT_EQ(key::service_base(Json::parse(r.cfg)), r.base) << r.cfg;
    // The build's own address is a usable one as it stands.
    EXPECT_EQ(key::service_base(Json{{"service_base", build + "/"}}), build);
}
