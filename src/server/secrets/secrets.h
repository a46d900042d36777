#pragma once
// Codes, keys and their storage: drawn from libsodium's random source,
// compared in constant time, kept only as salted hashes, and the owner keys
// that sync carries sealed under the sync key that fetches them.

#include <optional>
#include <string>
#include <string_view>

namespace secrets {

// Makes sure libsodium is initialised; false when it cannot be.
bool init();

// `length` characters drawn uniformly from lower-case letters and digits.
std::string random_code(std::size_t length);

// A URL-safe key: base64url of 18 random bytes (24 characters, 144 bits).
std::string random_key();

// Constant-time equality of two texts, whatever their lengths.
bool same(std::string_view a, std::string_view b);

// A salted hash of `key` for storage, "salt$hash" in hex.
std::string hash_key(std::string_view key);

// Whether `key` is the one `stored` (from hash_key) was made of; false for
// an empty or damaged `stored`.
bool key_matches(std::string_view stored, std::string_view key);

// `text` sealed under a key derived from `secret` (authenticated, random
// nonce), as base64url; open() gives nullopt for a wrong secret or damage.
std::string seal(std::string_view text, std::string_view secret);
std::optional<std::string> open(std::string_view sealed, std::string_view secret);

}  // namespace secrets
