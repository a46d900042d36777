/*
 * Reads the record's hotkeys in two ways: by key for the hook, and in a fixed display order for
 * the log. Entries that are not strings are left out of the first and shown as "?" in the second.
 */
#include "hotkeys/hotkey_map.h"

#include <QStringList>

namespace hotkeys {

namespace {

bool is_function_key(const std::string& name) {
    for (int n = 1; n <= 12; ++n)
        if (name == "f" + std::to_string(n)) return true;
    return false;
}

}  // namespace

std::map<std::string, std::string> key_map(const Json& hotkeys) {
    std::map<std::string, std::string> map;
    if (!hotkeys.is_object()) return map;
    for (const auto& [action, key] : hotkeys.items()) {
        if (!key.is_string()) continue;
        const std::string name = QString::fromStdString(key.get<std::string>()).toLower().toStdString();
        if (is_function_key(name)) map[name] = action;  // record order: later entries overwrite
    }
    return map;
}

QString shown_keys(const Json& hotkeys) {
    QStringList parts;
    // Walks the fixed list, so a record that is not an object still gives "?/?/?/?/?".
    for (const HotkeyItem& item : HOTKEY_ITEMS) {
        const auto it = hotkeys.is_object() ? hotkeys.find(item.action) : hotkeys.end();
        const bool named = hotkeys.is_object() && it != hotkeys.end() && it->is_string();
        parts << (named ? QString::fromStdString(it->get<std::string>()) : QStringLiteral("?"));
    }
    return parts.join('/');
}

}  // namespace hotkeys
