/*
 * Checks that platform::unprotect undoes platform::protect for short, empty, binary, non-ASCII and
 * long input, and gives nullopt for altered, cut, foreign or empty bytes.
 */
#include <gtest/gtest.h>

#include "platform.h"

namespace {

TEST(Secrets, SealedBytesOpenToThemselves) {
    const std::string cases[] = {
        "sk-0123456789abcdef",
        "",
        std::string("\0binary\xff\x00", 9),
        "中文密钥",
        std::string(100000, 'k'),
    };
    for (const std::string& plain : cases) {
        const auto sealed = platform::protect(plain);
        ASSERT_TRUE(sealed) << plain.size();
        // An empty needle is found at position 0 of any string, so the empty case searches for
        // three other bytes instead.
        EXPECT_EQ(sealed->find(plain.empty() ? "\x01\x02\x03" : plain), std::string::npos) << "sealed, not plain";
        EXPECT_EQ(platform::unprotect(*sealed), plain) << plain.size();
    }
}

TEST(Secrets, DamagedOrForeignBytesDoNotOpen) {
    const auto sealed = platform::protect("sk-secret");
    ASSERT_TRUE(sealed);
    std::string flipped = *sealed;
    flipped[flipped.size() - 5] ^= 0x20;
    for (const std::string& bad : {flipped, sealed->substr(0, sealed->size() - 1), std::string("plain text"),
                                   std::string()})
        EXPECT_EQ(platform::unprotect(bad), std::nullopt) << bad.size();
}

}  // namespace
