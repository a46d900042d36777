#pragma once
// Writing freedesktop.org desktop entries and the key files they live in.

#include <optional>
#include <string>
#include <vector>

namespace platform::linux::desktop_entry {

// The Exec= value that runs `program` with `args`, quoted and escaped as
// desktop entries require. nullopt when an argument cannot be expressed
// (a line break).
std::optional<std::string> exec_line(const std::string& program, const std::vector<std::string>& args);

// `text` (a key file) with `key` in `[section]` set to `value`. Every other
// line, including comments and other keys, stays exactly as it was.
std::string set_value(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value);

// Value of `key` in `[section]`, if present.
std::optional<std::string> value(const std::string& text, const std::string& section, const std::string& key);

}  // namespace platform::linux::desktop_entry
