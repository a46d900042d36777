#include <gtest/gtest.h>
#include <sys/stat.h>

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
        ScopedHome first;
        sealed = platform::protect("secret").value();
    }
    ScopedHome other;  // another account: another key
    EXPECT_FALSE(platform::unprotect(sealed).has_value());
    const std::string mine = platform::protect("secret").value();
    std::string tampered = mine;
    tampered[tampered.size() - 1] ^= 0x01;
    EXPECT_FALSE(platform::unprotect(tampered).has_value());
    EXPECT_FALSE(platform::unprotect("").has_value());
    EXPECT_FALSE(platform::unprotect(mine.substr(0, 10)).has_value());
}

TEST(Secrets, EmptySecretRoundTrips) {
    ScopedHome home;
    EXPECT_EQ(platform::unprotect(platform::protect("").value()).value_or("<none>"), "");
}
