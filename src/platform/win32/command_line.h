#pragma once
// Command lines as Windows programs split them (CommandLineToArgvW's rules).

#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

// One argument written so that it reads back as itself: in double quotes
// when it is empty or holds a blank, tab or quote, with the backslashes
// before a quote (and before the closing quote) doubled.
std::string quote_argument(const std::string& arg);

// The program in double quotes, then each argument quoted as needed.
// nullopt for a program path with a double quote, which no Windows file
// name has and no quoting would carry.
std::optional<std::string> command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform::win32
