#include "online_quiz/owner_key.h"

#include <sodium.h>

#include <array>

#include "unicode/unicode.h"

namespace online_quiz {

namespace {

// Fixed for good: a new label would give every published paper's owner a
// key the service no longer knows.
constexpr char kLabel[] = "solvara.paper-owner-key.v1";
constexpr unsigned kBase = sizeof kKeyAlphabet - 1;
static_assert(kBase == 31);
static_assert(sizeof kLabel - 1 >= crypto_generichash_KEYBYTES_MIN);

}  // namespace

std::string derived_owner_key(const std::string& sync_key) {
    if (sodium_init() < 0) return {};
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(sync_key.data()),
                       sync_key.size(), reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1);
    // The digest as one big number written in base 31, lowest digit first:
    // every character equally likely, unlike a byte taken modulo 31.
    std::string key;
    for (int n = 0; n < kDerivedKeyLength; ++n) {
        unsigned remainder = 0;
        for (unsigned char& byte : digest) {
            const unsigned value = remainder * 256 + byte;
            byte = static_cast<unsigned char>(value / kBase);
            remainder = value % kBase;
        }
        key += kKeyAlphabet[remainder];
    }
    return key;
}

std::string random_owner_key() {
    if (sodium_init() < 0) return {};
    std::string key;
    for (int n = 0; n < kRandomKeyLength; ++n) key += kKeyAlphabet[randombytes_uniform(kBase)];
    return key;
}

std::string owner_key(const std::string& sync_key) {
    const std::string trimmed = unicode::strip(sync_key);
    return unicode::to_u32(trimmed).size() >= 4 ? derived_owner_key(trimmed) : random_owner_key();
}

}  // namespace online_quiz
