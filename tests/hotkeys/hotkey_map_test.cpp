// The record's hotkeys as the key hook's map and as the log line shows them.

#include <gtest/gtest.h>

#include "hotkeys/hotkey_map.h"

using hotkeys::key_map;
using hotkeys::shown_keys;
using Map = std::map<std::string, std::string>;

// The two duplicate cases together pin the order. With both on F2, pause is written last and wins;
// with both on F7, region is written last and wins. A record that sorted its names would give
// region both times, so the order as written has to survive in Json.
TEST(HotkeyMap, RecordBecomesKeyToAction) {
    struct Case {
        const char* what;
        Json hotkeys;
        Map expected;
    } cases[] = {
        {"defaults",
         {{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}},
         {{"f1", "region"}, {"f2", "pause"}, {"f3", "shot"}, {"f4", "again"}, {"f5", "overlay"}}},
        {"later duplicate wins", {{"region", "F2"}, {"pause", "F2"}}, {{"f2", "pause"}}},
        {"record order, not action order", {{"pause", "F7"}, {"region", "F7"}}, {{"f7", "region"}}},
        {"any case, up to F12", {{"region", "f12"}, {"pause", "F10"}}, {{"f12", "region"}, {"f10", "pause"}}},
        {"unknown names skipped",
         {{"region", "F13"}, {"pause", "F0"}, {"shot", "Esc"}, {"again", " F4"}, {"overlay", ""}, {"x", "F1"}},
         {{"f1", "x"}}},
        {"values that are not names", {{"region", 1}, {"pause", nullptr}, {"shot", Json::array({"F3"})}}, {}},
        {"not an object", Json::array({"F1"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key_map(c.hotkeys), c.expected);
    }
}

// The line has one slot per action, in the order region, pause, shot, again, overlay, however the
// record is ordered. A missing or non-string value gives "?", and other names such as "other" add
// no slot. Strings are shown as written: F13 appears here although key_map skips it.
TEST(HotkeyMap, ShownKeysFollowTheActionOrder) {
    struct Case {
        Json hotkeys;
        const char* shown;
    } cases[] = {
        {{{"overlay", "F5"}, {"again", "F4"}, {"shot", "F3"}, {"pause", "F2"}, {"region", "F1"}}, "F1/F2/F3/F4/F5"},
        {{{"region", "F1"}}, "F1/?/?/?/?"},
        {{{"region", "F9"}, {"pause", 2}, {"shot", "F13"}, {"other", "F6"}}, "F9/?/F13/?/?"},
        {Json::object(), "?/?/?/?/?"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_keys(c.hotkeys).toStdString(), c.shown);
}
