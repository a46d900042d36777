/*
 * Checks the folder and path lookups of the platform layer against places the test controls.
 * Environment variables are set to scratch folders, or left without a usable value, and the
 * returned paths are compared with them or looked up on disk with plain Windows calls.
 */
#include <gtest/gtest.h>

#include "platform.h"
#include "scratch.h"

namespace {

using win32_test::EnvVar;
using win32_test::ScratchDir;

bool is_folder(const std::string& path) {
    const DWORD attrs = GetFileAttributesW(win32_test::wide(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so a missing path
    // would pass without the first comparison.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first because the subtraction would wrap round for a string shorter than
    // its tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Folders, RoamingDataFollowsAppDataElseTheKnownFolder) {
    ScratchDir dir;
    {
        EnvVar appdata(L"APPDATA", dir.path());
        EXPECT_EQ(platform::roaming_data_dir(), dir.path());
    }
    // An empty variable must count as an unset one; taken literally it would give an empty path.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EnvVar appdata(L"APPDATA", value);
        const std::string roaming = platform::roaming_data_dir();
        EXPECT_TRUE(ends_with(roaming, "\\AppData\\Roaming")) << roaming;
        EXPECT_TRUE(is_folder(roaming)) << roaming;
    }
}

TEST(Folders, ExePathNamesThisProgram) {
    const std::string exe = platform::exe_path();
    EXPECT_TRUE(ends_with(exe, "\\win32_platform_tests.exe")) << exe;
    EXPECT_TRUE(win32_test::exists(exe));
    EXPECT_EQ(exe.rfind("\\\\?\\", 0), std::string::npos) << "no long-path prefix";
}

TEST(Folders, HomeIsTheUserProfile) {
    ScratchDir dir;
    EnvVar profile(L"USERPROFILE", dir.path());
    EXPECT_EQ(platform::home_dir(), dir.path());
}

TEST(Folders, PrivateRuntimeDirIsMadeInTheUsersTemporaryFolder) {
    ScratchDir tmp;
    // Windows looks at TMP before TEMP for its temporary folder, so both point to the same place.
    EnvVar t1(L"TMP", tmp.path()), t2(L"TEMP", tmp.path());
    const std::string dir = platform::private_runtime_dir();
    EXPECT_EQ(dir, tmp / "solvara");
    EXPECT_TRUE(is_folder(dir));
    EXPECT_EQ(platform::private_runtime_dir(), dir) << "made once, then found";
}

TEST(Folders, PrivateRuntimeDirRefusesAFileInItsPlace) {
    ScratchDir tmp;
    EnvVar t1(L"TMP", tmp.path()), t2(L"TEMP", tmp.path());
    win32_test::write_all(tmp / "solvara", "not a folder");
    EXPECT_EQ(platform::private_runtime_dir(), "");
}

}  // namespace
