/*
 * Seals and opens short secrets with a key file kept under the private config folder. Sealing
 * creates the key on first use, and opening needs that same key, so every test sets up a
 * ScopedHome before it calls protect. The last test damages the key file between the two calls and
 * watches the notices as well as the results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QFileInfo>

#include "platform.h"
#include "test_env.h"

using test_support::ScopedHome;

TEST(Secrets, RoundTripWithAPrivateKeyFile) {
    ScopedHome home;
    const std::string plain = "sk-测试-0123456789";
    const auto sealed = platform::protect(plain);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->find(plain), std::string::npos);
    EXPECT_EQ(platform::unprotect(*sealed).value_or("<none>"), plain);

    // Each seal is fresh (random nonce), so equal secrets do not look equal.
    EXPECT_NE(*platform::protect(plain), *sealed);

    // The first call to protect made this file and its folder; both must be closed to other users.
    const std::string key_file = (home.config_home() + "/solvara/secret.key").toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home.config_home() + "/solvara").toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Secrets, SealedElsewhereOrDamagedDoesNotOpen) {
    std::string sealed;
    {
        // The inner scope ends the first home and its key before the second begins; the sealed
        // text alone outlives it.
        ScopedHome first;
        sealed = platform::protect("secret").value();
    }
    ScopedHome other;  // another account: another key
    EXPECT_FALSE(platform::unprotect(sealed).has_value());
    const std::string mine = platform::protect("secret").value();
    std::string tampered = mine;
    // Flipping one bit keeps the length, so it is the changed content that must be noticed. The
    // empty and the ten-byte input below cover text too short to be a seal.
    tampered[tampered.size() - 1] ^= 0x01;
    EXPECT_FALSE(platform::unprotect(tampered).has_value());
    EXPECT_FALSE(platform::unprotect("").has_value());
    EXPECT_FALSE(platform::unprotect(mine.substr(0, 10)).has_value());
}

TEST(Secrets, EmptySecretRoundTrips) {
    ScopedHome home;
    EXPECT_EQ(platform::unprotect(platform::protect("").value()).value_or("<none>"), "");
}

TEST(Secrets, TheKeyFileMustBeThisUsersAlone) {
    struct Case {
        const char* name;
        // An ASSERT inside such a function leaves that function only; the test itself goes on.
        std::function<void(const std::string& key_file)> spoil;
        bool opens;        // the key stays in use
        const char* notice;
        bool needs_root;
    };
    // Loose rights are put right and the key stays in use, whereas a foreign owner or a link makes
    // the key refused, even though the linked file holds the right bytes.
    const Case cases[] = {
        {"readable by others", [](const std::string& f) { ::chmod(f.c_str(), 0644); }, true, "已改为 0600", false},
        {"another user's",
         [](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }, false, "不是当前用户自己的文件", true},
        {"a link to a key elsewhere",
         [](const std::string& f) {
             ASSERT_EQ(::rename(f.c_str(), (f + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((f + ".real").c_str(), f.c_str()), 0);
         },
         false, "是一个链接", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a file away
        ScopedHome home;
        std::vector<std::string> notices;
        // The handler keeps a reference to this round's list, which is why it is replaced by an
        // empty one at the end of the round.
        platform::set_notice_handler([&notices](const std::string& n) { notices.push_back(n); });
        const auto sealed = platform::protect("secret");
        ASSERT_TRUE(sealed.has_value());
        const std::string key_file = (home.config_home() + "/solvara/secret.key").toStdString();
        c.spoil(key_file);

        EXPECT_EQ(platform::unprotect(*sealed).has_value(), c.opens);
        // Sealing must fail as well: a fresh key written here would make earlier secrets
        // unreadable for good.
        EXPECT_EQ(platform::protect("other").has_value(), c.opens) << "nor is a new key made over it";
        ASSERT_FALSE(notices.empty());
        EXPECT_NE(notices.front().find(c.notice), std::string::npos) << notices.front();
        struct stat st {};
        if (c.opens) {
            ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        platform::set_notice_handler({});
    }
}
