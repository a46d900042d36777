#pragma once
// The owner key under which this PC claims the papers it publishes, which
// the dashboard asks for. It is never the sync key itself: a dashboard link
// with the key in it gets passed around, and the sync key writes the bank.

#include <string>

namespace online_quiz {

// The 31 characters of generated keys: no i, l, o, 0 or 1.
inline constexpr char kKeyAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr int kRandomKeyLength = 8;
inline constexpr int kDerivedKeyLength = 16;

// For a trimmed sync key of at least 4 characters, a key derived one way
// from it (every device of one sync code derives the same); otherwise a
// fresh random key of 8 characters. Empty only when the random source fails.
std::string owner_key(const std::string& sync_key);

// The derived form alone: kDerivedKeyLength characters of kKeyAlphabet.
std::string derived_owner_key(const std::string& sync_key);

// kRandomKeyLength characters of kKeyAlphabet from a strong random source.
std::string random_owner_key();

}  // namespace online_quiz
