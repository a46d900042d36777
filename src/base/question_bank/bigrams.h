#pragma once
// Character-pair overlap: the cheap test that keeps the costly similarity
// ratio off candidates that share too little with the query. The bigram set
// of a text is the set of its pairs of neighbouring characters (a text of 0
// or 1 characters: the set holding just itself); the overlap of two sets is
// |a ∩ b| ÷ max(1, min(|a|, |b|)).

#include <cstdint>
#include <string_view>
#include <vector>

namespace question_bank::bigrams {

// The query's set, built once; candidates are measured against it straight
// from their UTF-8 text, with no allocation per candidate (a lookup measures
// thousands).
class Filter final {
public:
    explicit Filter(std::u32string_view query);
    double overlap_utf8(std::string_view candidate);

private:
    // Open addressing on 64-bit pair keys; 0 marks a free slot (no real key
    // is 0). The candidate table is cleared by stamping, not by filling.
    std::vector<std::uint64_t> query_slots_;
    std::uint64_t query_mask_ = 0;
    size_t query_size_ = 0;
    // Bit c & 0xFFFF for each character c of the query: a pair can be
    // common only when both its characters pass.
    std::vector<std::uint64_t> query_chars_;
    std::vector<std::uint64_t> cand_slots_;
    std::vector<std::uint32_t> cand_stamps_;
    std::uint32_t stamp_ = 0;

    bool in_query(std::uint64_t key) const;
    bool may_share_a_pair(std::string_view candidate) const;
    bool add_candidate(std::uint64_t key, std::uint64_t mask);  // true when new
};

}  // namespace question_bank::bigrams
