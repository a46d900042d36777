#include "win32/command_line.h"

namespace platform::win32 {

std::string quote_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each must be doubled.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::optional<std::string> command_line(const std::string& program, const std::vector<std::string>& args) {
    // The program name is read up to the next quote, without escapes.
    if (program.empty() || program.find('"') != std::string::npos) return std::nullopt;
    std::string out = "\"" + program + "\"";
    for (const std::string& arg : args) out += " " + quote_argument(arg);
    return out;
}

}  // namespace platform::win32
