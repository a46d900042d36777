/*
 * Checks where data and runtime files go as the environment changes, using a ScopedHome for the
 * folders and variables. Each test moves from the preferred folder to its fallbacks in order, so
 * the later steps depend on the earlier changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "platform.h"
#include "test_env.h"

using test_support::ScopedHome;

TEST(Folders, RoamingDataFollowsAppdataThenXdgThenHome) {
    ScopedHome home;
    EXPECT_EQ(platform::roaming_data_dir(), home.appdata().toStdString());
    // An APPDATA that is set but empty counts as not set.
    home.set_env("APPDATA", "");
    EXPECT_EQ(platform::roaming_data_dir(), home.data_home().toStdString());
    home.set_env("XDG_DATA_HOME", QString());
    EXPECT_EQ(platform::roaming_data_dir(), home.home().toStdString() + "/.local/share");
}

TEST(Folders, PrivateRuntimeDirRefusesAFolderOthersCanEnter) {
    ScopedHome home;
    EXPECT_EQ(platform::private_runtime_dir(), home.runtime().toStdString());

    // A runtime folder open to others is not private: fall back to our own.
    ::chmod(home.runtime().toStdString().c_str(), 0755);
    home.set_env("TMPDIR", home.root());
    // The call also creates the fallback folder, with rights for the owner alone.
    const std::string fallback = platform::private_runtime_dir();
    EXPECT_EQ(fallback, home.root().toStdString() + "/solvara-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Someone planted the fallback name as a link elsewhere: refused.
    ::rmdir(fallback.c_str());
    // This succeeds only if the folder made above is really gone, so the last check does meet a
    // link.
    ASSERT_EQ(::symlink(home.home().toStdString().c_str(), fallback.c_str()), 0);
    EXPECT_EQ(platform::private_runtime_dir(), "");
}
