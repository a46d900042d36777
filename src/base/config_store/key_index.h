#pragma once
// Finding the history's near-duplicate keys without comparing every pair.
//
// A pair can reach the threshold t only when its keys share enough: the
// matching characters M of either ratio are characters both keys hold, so
// they share at least t * (the shorter length) characters; and the matching
// blocks, one fewer than there are unmatched stretches between them, hold
// M - (blocks) character pairs of both keys, so for t above 2/3 they share at
// least (3t - 2) * (the shorter length) - 1 adjacent pairs, which are far
// rarer than characters. With every key's tokens (pairs, or characters for
// low thresholds; a token's k-th occurrence counting as a token of its own)
// put in one order, rarest first, two keys sharing that many tokens have one
// in common among the first (tokens - that many + 1) of each: the prefix
// filter of similarity joins. Kept keys are listed under those first tokens
// alone; a new key looks up its own, skips keys whose first common token
// comes too late for the rest to suffice, counts the tokens it shares with
// the others, and only then asks for the full rule. Keys too short for the
// bound to say anything are compared directly. The outcome is the full
// rule's, at a cost that grows with the number of keys, not its square.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace config_store::detail {

class KeyIndex final {
public:
    // `keys` of every item; `threshold` at least kMinThreshold.
    KeyIndex(const std::vector<std::u32string>& keys, double threshold);

    // Below this the bounds are too weak to be worth an index.
    static constexpr double kMinThreshold = 0.05;

    // Whether `is_near` holds for a kept key; asked only of kept keys within
    // the length rule that share enough with the key of `item` (not empty).
    bool any_near(std::size_t item, const std::function<bool(std::uint32_t kept)>& is_near);

    // The key of `item` (not empty) becomes kept key `id`.
    void keep(std::size_t item, std::uint32_t id);

private:
    // A kept key listed under one of its first tokens; lists are chained
    // through `next` in one array, as most hold a key or two.
    struct Listed {
        std::uint32_t id, position, next;  // the kept key, where in its order the token stands, the next entry
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::size_t need(std::size_t shorter) const;
    static std::size_t prefix_length(std::size_t tokens, std::size_t needed);
    const std::uint32_t* tokens_of(std::size_t item) const { return tokens_.data() + starts_[item]; }
    std::size_t token_count(std::size_t item) const { return starts_[item + 1] - starts_[item]; }

    double threshold_;
    bool by_pairs_;
    std::size_t short_limit_ = 0;       // keys up to this long are compared directly
    std::vector<std::uint32_t> tokens_;  // every item's tokens in the common order (a token is its place in it)
    std::vector<std::size_t> starts_;    // where each item's tokens begin
    std::vector<std::size_t> lengths_;   // of each item's key
    std::vector<std::uint32_t> heads_;   // token -> its latest entry
    std::vector<Listed> listed_;
    std::vector<std::vector<std::uint32_t>> kept_by_length_;  // kept keys short enough to meet a short one
    std::vector<std::size_t> kept_item_;
    std::vector<std::uint32_t> seen_;
    std::uint32_t probe_ = 0;
};

}  // namespace config_store::detail
