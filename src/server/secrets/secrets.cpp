/*
 * Draws random codes and keys, hashes keys for storage and seals texts under a secret, all through
 * libsodium. init() has to succeed before anything else here is used. A key goes through hash_key
 * once and is later checked by key_matches, which repeats the hash with the stored salt. Sealed
 * texts go from seal() to open(), which must agree on the key derivation and on the byte layout of
 * nonce, tag and ciphertext.
 */
#include "secrets/secrets.h"

#include <sodium.h>

#include <array>
#include <vector>

namespace secrets {

namespace {

// sizeof counts the closing NUL as well, hence the "- 1" in random_code, which leaves 36
// characters to draw from.
constexpr char kCodeAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

using Digest = std::array<unsigned char, kHashBytes>;

// The salt goes in as the key of the BLAKE2b hash, so one text gives unrelated digests under
// different salts.
Digest keyed_hash(std::string_view text, const unsigned char* salt, std::size_t salt_len) {
    Digest out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), salt,
                       salt_len);
    return out;
}

std::string to_hex(const unsigned char* data, std::size_t len) {
    // sodium_bin2hex also writes a closing NUL, which needs the extra byte and is taken off again
    // below.
    std::string out(len * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, len);
    out.pop_back();
    return out;
}

// Succeeds only for exactly `len` bytes: 32 bytes need 64 hex digits. With no characters to ignore
// and no end pointer, a stray character makes the decoding fail.
bool from_hex(std::string_view hex, unsigned char* out, std::size_t len) {
    std::size_t got = 0;
    return sodium_hex2bin(out, len, hex.data(), hex.size(), nullptr, &got, nullptr) == 0 && got == len &&
           hex.size() == len * 2;
}

std::string to_base64(const unsigned char* data, std::size_t len) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_ENCODED_LEN(len, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, variant);
    // The computed length includes the closing NUL, so the text is cut there: 18 bytes give 24
    // characters.
    out.resize(out.find('\0'));
    return out;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
    // Decoded data is never longer than its base64 text, so this size is enough; `len` then trims
    // it.
    std::vector<unsigned char> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// The sealing key of a sync code's secret; the context keeps it apart from
// any other use of the same secret.
std::array<unsigned char, crypto_secretbox_KEYBYTES> sealing_key(std::string_view secret) {
    // Part of the derivation: with another context, texts sealed earlier could no longer be
    // opened.
    static constexpr unsigned char kContext[] = "solvara-sync-sealed-owner-keys";
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                       kContext, sizeof kContext - 1);
    return key;
}

}  // namespace

bool init() { return sodium_init() >= 0; }

std::string random_code(std::size_t length) {
    std::string out(length, 'a');
    // randombytes_uniform avoids the bias that a plain remainder would give to the first
    // characters.
    for (auto& c : out) c = kCodeAlphabet[randombytes_uniform(sizeof kCodeAlphabet - 1)];
    return out;
}

std::string random_key() {
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    return to_base64(bytes, sizeof bytes);
}

bool same(std::string_view a, std::string_view b) {
    // Hashing first makes the comparison independent of both lengths.
    static constexpr unsigned char kSalt[] = "solvara-compare";
    const Digest x = keyed_hash(a, kSalt, sizeof kSalt - 1);
    const Digest y = keyed_hash(b, kSalt, sizeof kSalt - 1);
    return sodium_memcmp(x.data(), y.data(), x.size()) == 0;
}

// Each call draws a new salt, so hashing the same key twice gives different texts; compare through
// key_matches, never text with text. The result has 32 + 1 + 64 = 97 characters.
std::string hash_key(std::string_view key) {
    unsigned char salt[kSaltBytes];
    randombytes_buf(salt, sizeof salt);
    const Digest digest = keyed_hash(key, salt, sizeof salt);
    return to_hex(salt, sizeof salt) + "$" + to_hex(digest.data(), digest.size());
}

bool key_matches(std::string_view stored, std::string_view key) {
    const auto dollar = stored.find('$');
    if (dollar == std::string_view::npos) return false;
    unsigned char salt[kSaltBytes];
    Digest want{};
    if (!from_hex(stored.substr(0, dollar), salt, sizeof salt) ||
        !from_hex(stored.substr(dollar + 1), want.data(), want.size()))
        return false;
    const Digest got = keyed_hash(key, salt, sizeof salt);
    return sodium_memcmp(got.data(), want.data(), want.size()) == 0;
}

std::string seal(std::string_view text, std::string_view secret) {
    const auto key = sealing_key(secret);
    // Layout: 24 bytes nonce, 16 bytes tag, then ciphertext as long as the text. A text of 10
    // bytes makes a box of 50.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    // The key depends on the secret alone, so the nonce must be new for each call: secretbox must
    // not see the same pair twice.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                          text.size(), box.data(), key.data());
    return to_base64(box.data(), box.size());
}

std::optional<std::string> open(std::string_view sealed, std::string_view secret) {
    const auto box = from_base64(sealed);
    // Keeps the subtraction below from wrapping around. A box of exactly 40 bytes is allowed and
    // holds an empty text.
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    const auto key = sealing_key(secret);
    std::string out(box->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked as part of opening, so a wrong secret or a changed byte fails here and
    // `out` is dropped.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), box->data() + crypto_secretbox_NONCEBYTES,
                                   box->size() - crypto_secretbox_NONCEBYTES, box->data(), key.data()) != 0)
        return std::nullopt;
    return out;
}

}  // namespace secrets
