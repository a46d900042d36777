// Version texts, download names and the progress lines of the run log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/download.h"
#include "updater/version.h"

namespace {

using updater::Version;

// Text around the digits is ignored and missing parts are not filled up: "1.7" gives two elements,
// not three. Without any digits the result is {0}, so it is never empty here. A number too large
// for 64 bits stays at UINT64_MAX instead of wrapping to a small one.
TEST(UpdaterVersion, ReadsTheFirstThreeRunsOfDigits) {
    const struct {
        const char* text;
        Version expected;
    } cases[] = {
        {"1.7.6", {1, 7, 6}},
        {"v1.8.0", {1, 8, 0}},
        {"V2.0.1-beta.3", {2, 0, 1}},
        {"1.7", {1, 7}},
        {"abc", {0}},
        {"", {0}},
        {"release 10.02.3.4", {10, 2, 3}},
        {"99999999999999999999999.1", {UINT64_MAX, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::parse_version(c.text), c.expected) << c.text;
}

TEST(UpdaterVersion, ComparesElementByElementWithThePrefixOlder) {
    // {1, 7} is a prefix of {1, 7, 0} and so counts as older, which makes "1.7.0" newer than
    // "1.7". Text without digits reads as {0} and is not newer than "0".
    const struct {
        const char* latest;
        const char* current;
        bool newer;
    } cases[] = {
        {"v1.7.10", "1.7.6", true},  // numbers, not text
        {"1.7.0", "1.7", true},
        {"1.7", "1.7.0", false},
        {"1.7.6", "1.7.6", false},
        {"1.6.99", "1.7.6", false},
        {"2", "1.9.9", true},
        {"abc", "0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::is_newer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
    // Pins the application's version, so this line and the two below change with each new version.
    EXPECT_EQ(updater::current_version(), "1.7.6");
    // With one argument the comparison is against current_version().
    EXPECT_TRUE(updater::is_newer("1.7.7"));
    EXPECT_FALSE(updater::is_newer("v1.7.6"));
}

TEST(UpdaterDownload, KeepsTheFileNameInsideItsFolder) {
    const std::string fallback = std::string("Solvara-update") + updater::kInstallerSuffix;
    const struct {
        const char* url;
        std::string name;
    } cases[] = {
        {"https://example.com/download/a.run", "a.run"},
        {"https://example.com/download/Solvara-1.8.0.run?token=x#y", "Solvara-1.8.0.run"},
        {"https://example.com/download/", fallback},
        {"https://example.com/download/..", fallback},
        {"https://example.com/download/.", fallback},
        {"https://example.com/download/..?x=/", fallback},
        {"https://example.com/a\\..\\..\\x.run", fallback},
        {"https://example.com/a%2F..", "a%2F.."},  // one plain name, not a path
        {"https://example.com/bad\nname.run", fallback},
    };
    // The query and fragment are cut off, so "..?x=/" leaves "..", which is refused like an empty
    // name, a backslash or a control character.
    for (const auto& c : cases) EXPECT_EQ(updater::file_name_for(c.url), c.name) << c.url;
}

TEST(UpdaterDownload, ProgressLinesAtTheFirstReportAndEachNewTen) {
    // Passed by reference: progress_line reads the last logged percentage from it and updates it.
    int last = -1;
    EXPECT_EQ(updater::progress_line(last, 5, 0), "");
    EXPECT_EQ(updater::progress_line(last, 1 << 20, 0), "") << "no total: nothing, ever";

    // A first report past 10 % is logged too, then the next at another tens digit.
    last = -1;
    // 15 % of 40 MB is 6 MB and gets a line; 19 % has the same tens digit and gives none. 35 %
    // logs at once, with no line for the skipped twenties.
    const long long total = 40LL << 20;
    EXPECT_EQ(updater::progress_line(last, total * 15 / 100, total), "下载中 15%（6/40MB）");
    EXPECT_EQ(updater::progress_line(last, total * 19 / 100, total), "");
    EXPECT_EQ(updater::progress_line(last, total * 35 / 100, total), "下载中 35%（14/40MB）");
    EXPECT_EQ(updater::progress_line(last, total, total), "下载中 100%（40/40MB）");
}

}  // namespace
