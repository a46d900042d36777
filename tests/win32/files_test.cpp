// Whole-or-nothing writes, appends, private access and regular-file reads on
// a real Windows file system (Wine's).

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <thread>

#include "child_process.h"

#include "platform.h"
#include "scratch.h"
#include "win32/owner_only.h"

namespace {

using platform::FileAccess;
using win32_test::read_all;
using win32_test::ScratchDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The access list: protected or not, and the SIDs it lets in.
struct Access {
    // True when the list takes no entries from the parent folder.
    bool is_protected = false;
    std::vector<std::wstring> allowed;
};

// Reads the list back from the file system with plain Windows calls. On failure it returns an
// empty Access, unprotected and with nobody allowed, which the checks below do not accept.
Access access_of(const std::string& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    Access out;
    if (GetNamedSecurityInfoW(win32_test::wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    out.is_protected = control & SE_DACL_PROTECTED;
    // A null list leaves allowed empty. Entries of other kinds, such as denials, are passed over,
    // so allowed holds just the SIDs of plain allow entries, in list order and with duplicates
    // kept.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        wchar_t* sid = nullptr;
        // SidStart is the first part of the SID, which lies inside the entry itself, so its
        // address serves as the SID pointer.
        if (ConvertSidToStringSidW(&ace->SidStart, &sid)) {
            out.allowed.push_back(sid);
            LocalFree(sid);
        }
    }
    // dacl points into this one block, so it is freed only after the loop is done with the
    // entries.
    LocalFree(sd);
    return out;
}

TEST(WriteFileAtomic, WritesReplacesAndLeavesNothingBeside) {
    ScratchDir dir;
    const std::string path = dir / "config.json";
    // The explicit length carries the bytes after the nul into the string; without it the text
    // would stop there and binary content would go untested.
    const std::string bytes("{\"a\": 1}\0tail \xe4\xb8\xad", 15);
    ASSERT_EQ(platform::write_file_atomic(path, bytes, FileAccess::Shared), platform::Result(true, "ok"));
    EXPECT_EQ(read_all(path), bytes);
    ASSERT_TRUE(platform::write_file_atomic(path, "second", FileAccess::Shared).first);
    EXPECT_EQ(read_all(path), "second");
    // Empty content is a real write: the old text has to go and the file has to stay, with no
    // bytes in it.
    ASSERT_TRUE(platform::write_file_atomic(path, "", FileAccess::Private).first);
    EXPECT_EQ(read_all(path), "");
    // A temporary file left over from any of the three writes would show up here as a second name.
    EXPECT_EQ(win32_test::entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(WriteFileAtomic, FailuresKeepTheOldFileAndSayWhy) {
    ScratchDir dir;
    const std::string path = dir / "bank.key";
    ASSERT_TRUE(platform::write_file_atomic(path, "old", FileAccess::Private).first);
    CreateDirectoryW(win32_test::wide(dir / "folder").c_str(), nullptr);
    // Each row fails for a reason of its own: a file that may not be replaced, a parent folder
    // that is missing, and a folder where the file should go. The message has to tell them apart.
    struct Case {
        std::string path;
        bool replace;
        std::string why;
    } cases[] = {
        {path, false, "同名的文件已经存在"},
        {dir / "missing\\x.json", true, "所在的文件夹不存在"},
        {dir / "folder", true, "那里是一个同名的文件夹"},
    };
    for (const Case& c : cases) {
        const auto [ok, message] = platform::write_file_atomic(c.path, "new", FileAccess::Private, c.replace);
        EXPECT_FALSE(ok) << c.path;
        EXPECT_TRUE(contains(message, c.why)) << c.path << ": " << message;
    }
    EXPECT_EQ(read_all(path), "old");
    auto names = win32_test::entries(dir.path());
    // The order of a directory listing is not relied on, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bank.key", "folder"}));
}

// The counterpart of the refusal above: with replace false a free name must still be written.
TEST(WriteFileAtomic, NoReplaceWritesWhereNothingIs) {
    ScratchDir dir;
    EXPECT_TRUE(platform::write_file_atomic(dir / "new.key", "k", FileAccess::Private, false).first);
    EXPECT_EQ(read_all(dir / "new.key"), "k");
}

// Five ways to a private path are tried: an atomic write, an append, a log that is opened, a file
// narrowed afterwards and a folder narrowed afterwards.
TEST(PrivateFiles, LetOnlyTheCurrentUserIn) {
    ScratchDir dir;
    const std::wstring me = platform::win32::current_user_sid();
    ASSERT_FALSE(me.empty());
    ASSERT_TRUE(platform::write_file_atomic(dir / "written", "x", FileAccess::Private).first);
    ASSERT_TRUE(platform::append_file(dir / "appended", "x", FileAccess::Private).first);
    // Opened and closed without a line written, since it is the creation of the file that sets its
    // access.
    platform::close_log(platform::open_log(dir / "logged"));
    win32_test::write_all(dir / "narrowed", "x");
    ASSERT_TRUE(platform::make_private(dir / "narrowed"));
    ASSERT_TRUE(platform::make_private(dir.path()));
    if (win32_test::under_wine()) {
        // Wine 8 keeps no access lists: it shows the Unix mode, which it
        // sets from the list only when a file is made.
        for (const std::string name : {"written", "appended", "logged"}) {
            // S-1-1-0 is the well-known SID for everyone. The user's own SID must be there once,
            // while further entries are tolerated in this branch.
            const auto allowed = access_of(dir / name).allowed;
            EXPECT_EQ(std::count(allowed.begin(), allowed.end(), L"S-1-1-0"), 0) << name << ": not for everyone";
            EXPECT_EQ(std::count(allowed.begin(), allowed.end(), me), 1) << name;
        }
    } else {
        // The empty name stands for the scratch folder itself.
        for (const std::string name : {"written", "appended", "logged", "narrowed", ""}) {
            const Access access = access_of(name.empty() ? dir.path() : dir / name);
            EXPECT_TRUE(access.is_protected) << name;
            // An exact match: one entry for the current user, so a further entry for
            // administrators or the system would fail the test too.
            EXPECT_EQ(access.allowed, std::vector<std::wstring>{me}) << name;
        }
    }
    EXPECT_FALSE(platform::make_private(dir / "missing"));
}

TEST(AppendFile, CreatesThenAppendsWholeRecords) {
    ScratchDir dir;
    const std::string path = dir / "history.jsonl";
    // The first append has to create the file and the later ones must keep what is there. The
    // length 9 keeps the nul inside the second record.
    for (const std::string& line : {std::string("{\"q\": 1}\n"), std::string("nul\0byte\n", 9), std::string("\xe9\xa2\x98\n")})
        ASSERT_EQ(platform::append_file(path, line, FileAccess::Private), platform::Result(true, "ok"));
    // 9 bytes, 9 bytes and 4 bytes make 22, so nothing was added between the records and no
    // newline was translated.
    EXPECT_EQ(read_all(path), std::string("{\"q\": 1}\nnul\0byte\n\xe9\xa2\x98\n", 22));
    const auto [ok, message] = platform::append_file(dir / "missing\\h.jsonl", "x", FileAccess::Private);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(contains(message, "所在的文件夹不存在")) << message;
}

TEST(LogFile, AppendsAndLinesFromManyThreadsNeverMix) {
    ScratchDir dir;
    const std::string path = dir / "error.log";
    win32_test::write_all(path, "old start line\n");
    const int fd = platform::open_log(path);
    ASSERT_GE(fd, 0);
    // A long tail makes a torn or interleaved write visible, as the line would no longer end in
    // 200 x's.
    const std::string tail(200, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                platform::write_log(fd, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + tail + "\n");
        });
    // The threads use fd and the strings of this function by reference, so they have to end before
    // the log is closed.
    for (auto& w : writers) w.join();
    platform::close_log(fd);

    const std::string text = read_all(path);
    ASSERT_EQ(text.rfind("old start line\n", 0), 0u) << "appended, not truncated";
    std::size_t lines = 0;
    // Starts after the old first line and counts a line for each round.
    for (std::size_t at = text.find('\n') + 1; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // The size is compared before the subtraction, which would wrap round on a line shorter
        // than the tail.
        ASSERT_TRUE(line.rfind("thread ", 0) == 0 && line.size() > tail.size() &&
                    line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
        at = end + 1;
    }
    // 1600 lines; together with the check of each line this shows that none was lost or split.
    EXPECT_EQ(lines, 8u * 200u);
    EXPECT_EQ(platform::open_log(dir / "missing\\error.log"), -1);
}

TEST(LogFile, TakesTheStandardStreamsOfTheProcess) {
    ScratchDir dir;
    const std::string path = dir / "error.log";
    win32_test::ChildProcess probe(win32_test::helper_path("win32_probe.exe"), {"print", path});
    // This also covers a probe that did not start, for which wait gives STILL_ACTIVE rather than
    // 0.
    ASSERT_EQ(probe.wait(60000), 0u);
    // The three lines take different ways out, through C stdout, C stderr and the raw Win32 error
    // handle, and all must reach the log in the order written.
    EXPECT_EQ(read_all(path), "printf line\nstderr line\nhandle line\n");
}

TEST(ReadRegularFile, ReadsOnlyPlainFilesWithinTheBound) {
    ScratchDir dir;
    win32_test::write_all(dir / "ten", "0123456789");
    CreateDirectoryW(win32_test::wide(dir / "folder").c_str(), nullptr);
    // The bound is inclusive: ten bytes pass with a bound of 10, and with 9 the file is refused
    // whole rather than cut short.
    const struct {
        std::string path;
        std::size_t max;
        std::optional<std::string> want;
    } cases[] = {
        {dir / "ten", 10, "0123456789"},
        {dir / "ten", 9, std::nullopt},
        {dir / "missing", 100, std::nullopt},
        {dir / "folder", 100, std::nullopt},
        {"NUL", 100, std::nullopt},
        {dir / "NUL", 100, std::nullopt},  // the device in any folder
        {"", 100, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::read_regular_file(c.path, c.max), c.want) << c.path;
}

}  // namespace
