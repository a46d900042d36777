// Private download folders, new files and a detached start on Windows (Wine).

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform.h"
#include "scratch.h"

namespace {

using win32_test::ScratchDir;

// Two calls with the same prefix must give two different folders, since a caller counts on getting
// one that nobody else has filled.
TEST(Win32Downloads, FoldersAreNewAndFilesNeverReplaceAnything) {
    std::string error;
    const std::string a = platform::make_private_temp_dir("solvara-test-", error);
    const std::string b = platform::make_private_temp_dir("solvara-test-", error);
    ASSERT_FALSE(a.empty()) << error;
    ASSERT_FALSE(b.empty()) << error;
    EXPECT_NE(a, b);

    const std::string file = a + "\\Solvara-1.8.0.exe";
    const int fd = platform::create_new_file(file, error);
    ASSERT_GE(fd, 0) << error;
    // 70003 bytes are more than one 65536-byte piece, so the reading below has to go round twice.
    EXPECT_TRUE(platform::write_whole(fd, std::string(70000, 'x') + "end"));
    EXPECT_TRUE(platform::close_file(fd));
    // The second call must fail and leave a message naming the file, even though the first
    // descriptor is closed by now.
    EXPECT_LT(platform::create_new_file(file, error), 0) << "an existing file is never opened again";
    EXPECT_NE(error.find("Solvara-1.8.0.exe"), std::string::npos) << error;

    std::string back;
    int pieces = 0;
    EXPECT_TRUE(platform::read_in_pieces(file, 65536, [&](std::string_view p) {
        back.append(p);
        ++pieces;
    }));
    EXPECT_EQ(back, std::string(70000, 'x') + "end");
    // 65536 bytes come first and the remaining 4467 second; no empty third piece may be reported
    // at the end.
    EXPECT_EQ(pieces, 2);
    EXPECT_TRUE(platform::make_executable(file));
    EXPECT_FALSE(platform::read_in_pieces(a, 65536, [](std::string_view) {})) << "a folder is not a file";
    EXPECT_FALSE(platform::make_executable(a + "\\missing.exe"));
    // RemoveDirectoryW takes empty folders only, so the file goes first.
    DeleteFileW(win32_test::wide(file).c_str());
    RemoveDirectoryW(win32_test::wide(a).c_str());
    RemoveDirectoryW(win32_test::wide(b).c_str());
}

TEST(Win32Downloads, DetachedProgramRunsWithItsArguments) {
    ScratchDir dir;
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string cmd = win32_test::utf8(system) + "\\cmd.exe";
    const std::string marker = dir / "ran.txt";
    // The redirection is done by cmd itself, so the marker appears only if both arguments arrived
    // intact.
    const auto [ok, message] = platform::start_detached(cmd, {"/c", "echo started>" + marker});
    ASSERT_TRUE(ok) << message;
    bool seen = false;
    // Up to 200 looks 50 ms apart, about ten seconds. The text is checked as well as the file,
    // because the redirection creates the file before echo writes to it.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = win32_test::exists(marker) && win32_test::read_all(marker).find("started") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(seen);
    // Let it end before its folder goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // A program that is not there must be reported by the call itself, with its name in the
    // message.
    const auto [bad, why] = platform::start_detached(dir / "missing.exe", {});
    EXPECT_FALSE(bad);
    EXPECT_NE(why.find("missing.exe"), std::string::npos) << why;
}

}  // namespace
