#include "config_store/key_index.h"

#include <algorithm>
#include <cmath>

namespace config_store::detail {

namespace {

// A pair is compared only when its lengths differ by at most the larger of
// 20 and half the new key's length.
std::size_t reach_of(std::size_t new_len) {
    return static_cast<std::size_t>(std::max(20.0, static_cast<double>(new_len) / 2.0));
}

bool within_reach(std::size_t new_len, std::size_t kept_len) {
    return (new_len > kept_len ? new_len - kept_len : kept_len - new_len) <= reach_of(new_len);
}

// The shortest new key that may meet a kept key of `kept` characters.
std::size_t shortest_new_partner(std::size_t kept) {
    const std::size_t by_twenty = kept > 20 ? kept - 20 : 0;
    const std::size_t by_half = (2 * kept + 2) / 3;
    return std::max<std::size_t>(1, std::min(by_twenty, by_half));
}

// The shortest kept key a new key of `n` characters may meet.
std::size_t shortest_kept_partner(std::size_t n) { return n > reach_of(n) ? n - reach_of(n) : 1; }

// Tokens two keys share, each as often as both hold it.
std::size_t overlap(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb) {
    std::size_t n = 0;
    for (std::size_t i = 0, j = 0; i < na && j < nb;) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++n, ++i, ++j;
        }
    }
    return n;
}

}  // namespace

KeyIndex::KeyIndex(const std::vector<std::u32string>& keys, double threshold)
    : threshold_(threshold), by_pairs_(3.0 * threshold - 2.0 >= kMinThreshold), lengths_(keys.size()) {
    while (need(short_limit_ + 1) == 0) ++short_limit_;

    // Each key's distinct tokens with how often it holds them.
    struct Held {
        std::uint64_t token;
        std::uint32_t item, times;
    };
    std::vector<Held> held;
    std::vector<std::uint64_t> raw;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::u32string& key = keys[i];
        lengths_[i] = key.size();
        raw.clear();
        if (by_pairs_) {
            for (std::size_t p = 1; p < key.size(); ++p)
                raw.push_back((static_cast<std::uint64_t>(key[p - 1]) << 21) | static_cast<std::uint64_t>(key[p]));
        } else {
            raw.assign(key.begin(), key.end());
        }
        std::sort(raw.begin(), raw.end());
        for (std::size_t a = 0; a < raw.size();) {
            std::size_t b = a;
            while (b < raw.size() && raw[b] == raw[a]) ++b;
            held.push_back({raw[a], static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(b - a)});
            a = b;
        }
    }

    // The common order: tokens held by fewer keys first, a token's k-th
    // occurrence right after its (k-1)-th; each gets its place as its number.
    std::sort(held.begin(), held.end(), [](const Held& x, const Held& y) { return x.token < y.token; });
    struct Group {
        std::size_t keys, first, most;  // keys holding it, its first entry, most times in one key
    };
    std::vector<Group> groups;
    for (std::size_t a = 0; a < held.size();) {
        std::size_t b = a, most = 0;
        for (; b < held.size() && held[b].token == held[a].token; ++b) most = std::max<std::size_t>(most, held[b].times);
        groups.push_back({b - a, a, most});
        a = b;
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& x, const Group& y) { return x.keys != y.keys ? x.keys < y.keys : x.first < y.first; });
    std::vector<std::size_t> counts(keys.size(), 0);
    for (const Held& h : held) counts[h.item] += h.times;
    starts_.assign(keys.size() + 1, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) starts_[i + 1] = starts_[i] + counts[i];
    tokens_.resize(starts_.back());
    std::vector<std::size_t> filled(starts_.begin(), starts_.end() - 1);
    std::uint32_t place = 0;
    for (const Group& g : groups) {
        for (std::size_t e = g.first; e < g.first + g.keys; ++e)
            for (std::uint32_t k = 0; k < held[e].times; ++k) tokens_[filled[held[e].item]++] = place + k;
        place += static_cast<std::uint32_t>(g.most);
    }
    heads_.assign(place, kNone);
    for (std::size_t i = 0; i < keys.size(); ++i) std::sort(tokens_.begin() + starts_[i], tokens_.begin() + starts_[i + 1]);
}

// The fewest tokens a pair whose shorter key has `shorter` characters must
// share to reach the threshold; a hair below the exact bound, so no rounding
// of the ratio can lose a pair. 0: the bound says nothing.
std::size_t KeyIndex::need(std::size_t shorter) const {
    const double s = static_cast<double>(shorter);
    const double bound = by_pairs_ ? (3.0 * threshold_ - 2.0) * s - 1.0 : threshold_ * s;
    const double n = std::ceil(bound - 1e-6);
    return n < 1.0 ? 0 : static_cast<std::size_t>(std::min(n, 1e15));
}

// How many of a key's first tokens may hold the rarest shared one.
std::size_t KeyIndex::prefix_length(std::size_t tokens, std::size_t needed) {
    if (needed == 0) return tokens;
    return needed > tokens ? 0 : tokens - needed + 1;
}

bool KeyIndex::any_near(std::size_t item, const std::function<bool(std::uint32_t)>& is_near) {
    const std::uint32_t* mine = tokens_of(item);
    const std::size_t count = token_count(item);
    const std::size_t n = lengths_[item];
    ++probe_;
    auto first_time = [this](std::uint32_t id) {
        if (seen_[id] == probe_) return false;
        seen_[id] = probe_;
        return true;
    };

    // Pairs with a key too short for the bound: compared directly.
    if (!kept_by_length_.empty()) {
        const std::size_t lo = std::max<std::size_t>(1, shortest_kept_partner(n));
        const std::size_t hi = std::min(n <= short_limit_ ? n + reach_of(n) : short_limit_, kept_by_length_.size() - 1);
        for (std::size_t len = lo; len <= hi; ++len)
            for (const std::uint32_t id : kept_by_length_[len])
                if (first_time(id) && is_near(id)) return true;
    }
    if (n <= short_limit_) return false;

    const std::size_t partner = std::max(short_limit_ + 1, shortest_kept_partner(n));
    const std::size_t first = prefix_length(count, need(std::min(n, partner)));
    for (std::size_t i = 0; i < first; ++i) {
        for (std::uint32_t e = heads_[mine[i]]; e != kNone; e = listed_[e].next) {
            const Listed& l = listed_[e];
            if (!first_time(l.id)) continue;
            const std::size_t theirs = kept_item_[l.id];
            const std::size_t k = lengths_[theirs];
            if (!within_reach(n, k) || std::min(n, k) <= short_limit_) continue;
            // The rarest token the two share: nothing before it is shared, so
            // what follows it in either bounds the rest.
            const std::size_t needed = need(std::min(n, k));
            if (std::min(count - i, token_count(theirs) - l.position) < needed ||
                overlap(mine, count, tokens_of(theirs), token_count(theirs)) < needed)
                continue;
            if (is_near(l.id)) return true;
        }
    }
    return false;
}

void KeyIndex::keep(std::size_t item, std::uint32_t id) {
    const std::size_t len = lengths_[item];
    if (seen_.size() <= id) seen_.resize(id + 1, 0);
    if (kept_item_.size() <= id) kept_item_.resize(id + 1, 0);
    kept_item_[id] = item;
    // Short new keys meet kept keys up to 20 longer directly.
    if (len <= short_limit_ + 20) {
        if (kept_by_length_.size() <= len) kept_by_length_.resize(len + 1);
        kept_by_length_[len].push_back(id);
    }
    if (len <= short_limit_) return;
    const std::uint32_t* mine = tokens_of(item);
    const std::size_t partner = std::max(short_limit_ + 1, shortest_new_partner(len));
    const std::size_t first = prefix_length(token_count(item), need(std::min(len, partner)));
    for (std::size_t p = 0; p < first; ++p) {
        listed_.push_back({id, static_cast<std::uint32_t>(p), heads_[mine[p]]});
        heads_[mine[p]] = static_cast<std::uint32_t>(listed_.size() - 1);
    }
}

}  // namespace config_store::detail
