// The one writer of the program's files, on a real folder (the full disk is
// in tests/base/full_disk_test.cpp).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <string>

#include "linux/file_util.h"
#include "platform.h"
#include "test_env.h"

using test_support::ScopedHome;

namespace {

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
}

std::string content_of(const std::string& path) { return platform::linux::read_file(path).value_or("<none>"); }

}  // namespace

TEST(AtomicWrite, RightsLinksAndFilesAlreadyThere) {
    ScopedHome home;
    const std::string dir = home.root().toStdString();
    const mode_t mask = ::umask(022);
    ::umask(mask);

    // Rights: the owner's alone, the user's usual ones, or the replaced file's.
    ASSERT_TRUE(platform::write_file_atomic(dir + "/private", "a", platform::FileAccess::Private).first);
    EXPECT_EQ(mode_of(dir + "/private"), 0600u);
    ASSERT_TRUE(platform::write_file_atomic(dir + "/shared", "a", platform::FileAccess::Shared).first);
    EXPECT_EQ(mode_of(dir + "/shared"), 0666u & ~mask);
    ::chmod((dir + "/shared").c_str(), 0640);
    ASSERT_TRUE(platform::write_file_atomic(dir + "/shared", "b", platform::FileAccess::Shared).first);
    EXPECT_EQ(mode_of(dir + "/shared"), 0640u);
    EXPECT_EQ(content_of(dir + "/shared"), "b");

    // A link stays a link; the file it names gets the bytes.
    ASSERT_EQ(::symlink((dir + "/shared").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_TRUE(platform::write_file_atomic(dir + "/link", "via link", platform::FileAccess::Shared).first);
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(content_of(dir + "/shared"), "via link");

    // Only where nothing is yet: what is there stays.
    const auto refused = platform::write_file_atomic(dir + "/private", "new", platform::FileAccess::Private, false);
    EXPECT_FALSE(refused.first);
    EXPECT_NE(refused.second.find("同名的文件已经存在"), std::string::npos) << refused.second;
    EXPECT_EQ(content_of(dir + "/private"), "a");

    // A failure says why and leaves nothing behind.
    const auto missing = platform::write_file_atomic(dir + "/no/such/folder/f", "x", platform::FileAccess::Private);
    EXPECT_FALSE(missing.first);
    EXPECT_NE(missing.second.find("所在的文件夹不存在"), std::string::npos) << missing.second;
    QDir().mkpath(QString::fromStdString(dir + "/blocked/f"));  // a folder where the file should go
    EXPECT_FALSE(platform::write_file_atomic(dir + "/blocked/f", "x", platform::FileAccess::Private).first);
    EXPECT_EQ(QDir(QString::fromStdString(dir + "/blocked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"f"});

    // Appending creates the file with the rights asked for.
    ASSERT_TRUE(platform::append_file(dir + "/log", "one\n", platform::FileAccess::Private).first);
    ASSERT_TRUE(platform::append_file(dir + "/log", "two\n", platform::FileAccess::Private).first);
    EXPECT_EQ(mode_of(dir + "/log"), 0600u);
    EXPECT_EQ(content_of(dir + "/log"), "one\ntwo\n");
}
