// Command lines written for autostart entries must split back into the same
// arguments; Windows' own parser (CommandLineToArgvW) is the judge.

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "scratch.h"
#include "win32/command_line.h"

namespace {

using win32_test::utf8;

std::vector<std::string> split(const std::string& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(win32_test::wide(line).c_str(), &n);
    std::vector<std::string> out;
    for (int i = 0; argv && i < n; ++i) out.push_back(utf8(argv[i]));
    LocalFree(argv);
    return out;
}

TEST(CommandLine, ArgumentsSplitBackAsWritten) {
    const std::string program = "C:\\Program Files\\Solvara\\solvara.exe";
    const std::vector<std::vector<std::string>> cases = {
        {"--tray"},
        {""},
        {"two words", "tab\there"},
        {"C:\\a folder\\"},              // a trailing backslash before the closing quote
        {"say \"hi\"", "\\\"", "a\\\\b"},  // quotes and backslashes before them
        {"C:\\plain\\path"},             // backslashes alone stay as they are
        {"中文 路径", "solvara://s/AbC"},
    };
    for (const auto& args : cases) {
        const auto line = platform::win32::command_line(program, args);
        ASSERT_TRUE(line);
        std::vector<std::string> want{program};
        want.insert(want.end(), args.begin(), args.end());
        EXPECT_EQ(split(*line), want) << *line;
    }
}

TEST(CommandLine, ProgramWithAQuoteIsRefused) {
    EXPECT_FALSE(platform::win32::command_line("C:\\odd\"name.exe", {}));
    EXPECT_FALSE(platform::win32::command_line("", {}));
}

}  // namespace
