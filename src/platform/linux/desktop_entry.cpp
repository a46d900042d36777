/*
 * Builds Exec values, and reads or edits key files as plain lines of text without a parsed model.
 * Setter and getter share the helpers that recognise headers and keys, so they agree on what
 * belongs to a section. They differ on repeated sections: the setter stops at the end of the first
 * match, while the getter goes on into later ones of the same name. Text comes in and goes out as
 * strings; nothing here touches the disk.
 */
#include "linux/desktop_entry.h"

#include <cctype>
#include <sstream>

namespace platform::linux::desktop_entry {

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool is_section_header(const std::string& line) {
    const std::string t = trim(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Call only after is_section_header() accepted the line: its length check keeps `size() - 2` from
// wrapping.
std::string section_name(const std::string& line) {
    const std::string t = trim(line);
    return t.substr(1, t.size() - 2);
}

// Key of a "key=value" line; empty for comments and blank lines.
std::string key_of(const std::string& line) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') return {};
    const auto eq = t.find('=');
    return eq == std::string::npos ? std::string() : trim(t.substr(0, eq));
}

// getline drops the line feed, so text with and without a final one gives the same lines. A
// carriage return stays in the line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::optional<std::string> exec_line(const std::string& program, const std::vector<std::string>& args) {
    // An argument is quoted unless it is plainly safe; inside quotes ", `, $
    // and \ take a backslash. The whole value is then a "string" value,
    // where \ doubles, and % is the field-code character, so it doubles too.
    auto quote = [](const std::string& arg, bool always) -> std::optional<std::string> {
        static const std::string safe_punct = "-_./:=+,@";
        // An empty argument has to be quoted, or it would disappear from the command line.
        bool plain = !always && !arg.empty();
        for (char c : arg) {
            if (c == '\n' || c == '\r') return std::nullopt;
            if (!std::isalnum(static_cast<unsigned char>(c)) && safe_punct.find(c) == std::string::npos)
                plain = false;
        }
        std::string quoted = plain ? "" : "\"";
        for (char c : arg) {
            if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
            quoted += c;
        }
        if (!plain) quoted += '"';
        // Second layer, applied over the quoting: a$b becomes "a\$b" and then "a\\$b", a lone
        // backslash ends up as four, and 50% turns into "50%%".
        std::string escaped;
        for (char c : quoted) {
            if (c == '\\' || c == '%') escaped += c;
            escaped += c;
        }
        return escaped;
    };
    // The program is always quoted, like the launch command shown to users.
    auto line = quote(program, true);
    if (!line) return std::nullopt;
    for (const auto& arg : args) {
        // quote() would double the percent sign and make the code literal text.
        if (arg.size() == 2 && arg[0] == '%') {  // field codes such as %u pass through
            *line += ' ' + arg;
            continue;
        }
        auto q = quote(arg, false);
        if (!q) return std::nullopt;
        *line += ' ' + *q;
    }
    return line;
}

std::string set_value(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
    std::vector<std::string> lines = split_lines(text);
    const std::string entry = key + "=" + value;
    bool in_section = false;
    // Also carries the outcome: -1 means the section was not found, -2 that the key was replaced,
    // and 0 or more is the line to insert after.
    long last_in_section = -1;  // last non-blank line of the section
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_section_header(lines[i])) {
            if (in_section) break;
            in_section = section_name(lines[i]) == section;
            // The header itself counts, so an empty section gets the key right below it.
            if (in_section) last_in_section = static_cast<long>(i);
            continue;
        }
        if (!in_section) continue;
        if (key_of(lines[i]) == key) {
            lines[i] = entry;
            last_in_section = -2;  // replaced
            break;
        }
        // Skipping blank lines keeps the gap before the next section: with [A], x=1, blank, [B],
        // the new key goes in at index 2, above the blank.
        if (!trim(lines[i]).empty()) last_in_section = static_cast<long>(i);
    }
    if (last_in_section >= 0) {
        lines.insert(lines.begin() + last_in_section + 1, entry);
    } else if (last_in_section == -1) {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string out;
    // Each line gets a line feed, so the result ends with one even if `text` did not.
    for (const auto& l : lines) out += l + '\n';
    return out;
}

// The first match wins, and the value runs from the first '=', so a=b=c gives "b=c". A key with
// nothing after '=' gives an empty string, not nullopt.
std::optional<std::string> value(const std::string& text, const std::string& section, const std::string& key) {
    bool in_section = false;
    for (const auto& line : split_lines(text)) {
        if (is_section_header(line)) {
            in_section = section_name(line) == section;
        } else if (in_section && key_of(line) == key) {
            const std::string t = trim(line);
            return trim(t.substr(t.find('=') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace platform::linux::desktop_entry
