#include "question_bank/bigrams.h"

#include <algorithm>

namespace question_bank::bigrams {

namespace {

// Code points stay below 2^21, so these markers cannot be real pairs: they
// stand for a text of fewer than two characters.
constexpr std::uint64_t kShort = 0xFFFFFFFFu;
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

std::uint64_t pair_key(char32_t a, char32_t b) { return (std::uint64_t{a} << 32) | (std::uint64_t{b} + 1); }
std::uint64_t short_key(size_t chars, char32_t first) {
    return chars == 0 ? kEmpty : (std::uint64_t{first} << 32) | kShort;
}

std::uint64_t slot_of(std::uint64_t key, std::uint64_t mask) { return (key * 0x9E3779B97F4A7C15ull >> 17) & mask; }

size_t table_size(size_t entries) {
    size_t n = 16;
    while (n < entries * 2) n *= 2;
    return n;
}

// Next code point of well-formed UTF-8 (the bank writes nothing else); a
// stray byte stands for U+FFFD.
char32_t next_code_point(const unsigned char*& p, const unsigned char* end) {
    const unsigned char b = *p++;
    if (b < 0x80) return b;
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p < extra) return 0xFFFD;
    char32_t c = b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) c = (c << 6) | (*p++ & 0x3F);
    return c;
}

}  // namespace

Filter::Filter(std::u32string_view query) {
    std::vector<std::uint64_t> keys;
    for (size_t i = 0; i + 1 < query.size(); ++i) keys.push_back(pair_key(query[i], query[i + 1]));
    if (query.size() < 2) keys.push_back(short_key(query.size(), query.empty() ? 0 : query[0]));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    query_size_ = keys.size();
    query_slots_.assign(table_size(keys.size()), 0);
    query_mask_ = query_slots_.size() - 1;
    query_chars_.assign(1024, 0);
    for (const char32_t c : query) query_chars_[(c >> 6) & 1023] |= std::uint64_t{1} << (c & 63);
    for (const auto key : keys) {
        auto i = slot_of(key, query_mask_);
        while (query_slots_[i] != 0) i = (i + 1) & query_mask_;
        query_slots_[i] = key;
    }
}

bool Filter::in_query(std::uint64_t key) const {
    for (auto i = slot_of(key, query_mask_);; i = (i + 1) & query_mask_) {
        if (query_slots_[i] == key) return true;
        if (query_slots_[i] == 0) return false;
    }
}

bool Filter::add_candidate(std::uint64_t key, std::uint64_t mask) {
    for (auto i = slot_of(key, mask);; i = (i + 1) & mask) {
        if (cand_stamps_[i] != stamp_) {
            cand_stamps_[i] = stamp_;
            cand_slots_[i] = key;
            return true;
        }
        if (cand_slots_[i] == key) return false;
    }
}

// Whether the candidate may share a pair with the query: false only when
// it has two or more characters and none of its neighbouring pairs is the
// query's. Most candidates share none, and then the overlap is 0 whatever
// their own pairs are, so they need no set of their own.
bool Filter::may_share_a_pair(std::string_view candidate) const {
    const auto* p = reinterpret_cast<const unsigned char*>(candidate.data());
    const auto* end = p + candidate.size();
    const std::uint64_t* chars = query_chars_.data();
    const auto in = [chars](char32_t c) { return (chars[(c >> 6) & 1023] >> (c & 63)) & 1; };
    size_t n = 0;
    char32_t prev = 0;
    bool prev_in = false;
    for (; p < end; ++n) {
        const char32_t c = next_code_point(p, end);
        const bool c_in = in(c);
        if (prev_in && c_in && in_query(pair_key(prev, c))) return true;
        prev = c;
        prev_in = c_in;
    }
    return n < 2;  // its marker may be the query's
}

double Filter::overlap_utf8(std::string_view candidate) {
    if (!may_share_a_pair(candidate)) return 0.0;
    // At most one pair per byte, so the table never fills up.
    const size_t size = table_size(candidate.size() + 1);
    if (cand_slots_.size() < size) {
        cand_slots_.assign(size, 0);
        cand_stamps_.assign(size, 0);
        stamp_ = 0;
    }
    if (++stamp_ == 0) {  // wrapped: forget every old stamp
        std::fill(cand_stamps_.begin(), cand_stamps_.end(), 0);
        stamp_ = 1;
    }
    const std::uint64_t mask = cand_slots_.size() - 1;
    const auto* p = reinterpret_cast<const unsigned char*>(candidate.data());
    const auto* end = p + candidate.size();
    size_t chars = 0, distinct = 0, common = 0;
    char32_t first = 0, prev = 0;
    auto count = [&](std::uint64_t key) {
        if (!add_candidate(key, mask)) return;
        ++distinct;
        if (in_query(key)) ++common;
    };
    while (p < end) {
        const char32_t c = next_code_point(p, end);
        if (chars++ == 0)
            first = c;
        else
            count(pair_key(prev, c));
        prev = c;
    }
    if (chars < 2) count(short_key(chars, first));
    const size_t smaller = std::max<size_t>(1, std::min(query_size_, distinct));
    return static_cast<double>(common) / static_cast<double>(smaller);
}

}  // namespace question_bank::bigrams
