#pragma once
// The hotkey actions and the record's `hotkeys` map (action -> "F1" ... "F12")
// turned into what the key hook needs and what the run log shows.

#include <QString>

#include <array>
#include <map>
#include <string>

#include "json/json.h"

namespace hotkeys {

struct HotkeyItem {
    const char* action;
    const char* label;
    const char* default_key;
};

// In this order on the settings page and in the registered-keys log line.
inline constexpr std::array<HotkeyItem, 5> HOTKEY_ITEMS{{
    {"region", "框选区域", "F1"},
    {"pause", "暂停 / 继续", "F2"},
    {"shot", "立即识别", "F3"},
    {"again", "重问一次", "F4"},
    {"overlay", "显示 / 隐藏答案窗", "F5"},
}};

// Key name as the hook reports it ("f1" ... "f12") to action. Names outside
// F1 ... F12 (any case) are skipped; when two actions name one key, the
// action later in the record wins.
std::map<std::string, std::string> key_map(const Json& hotkeys);

// The keys of the five actions in HOTKEY_ITEMS order as written in the
// record, joined by "/", "?" for an action without a key.
QString shown_keys(const Json& hotkeys);

}  // namespace hotkeys
