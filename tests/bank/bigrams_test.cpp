#include <gtest/gtest.h>

#include "question_bank/bigrams.h"

using question_bank::bigrams::Filter;

TEST(BigramFilter, OverlapOfDistinctPairs) {
    struct Case {
        std::u32string query;
        const char* candidate;
        double overlap;
    };
    const Case cases[] = {
        {U"abcd", "abce", 2.0 / 3},   // {ab, bc, cd} and {ab, bc, ce}
        {U"abab", "ababab", 1.0},     // repeats count once: {ab, ba} on both sides
        {U"abcdef", "cd", 1.0},       // divided by the smaller set
        {U"abcd", "a", 0.0},          // a single character is its own set
        {U"abcd", "", 0.0},
        {U"光合作用", "光合作用是", 1.0},
        {U"a𝐱b𝐲", "a𝐱b𝐲", 1.0},      // characters beyond the basic plane
        {U"a𝐱b𝐲", "a𝐲b𝐱", 0.0},
        {U"a", "a", 1.0},             // single characters on both sides
        {U"光", "光", 1.0},
        {U"光", "光合", 0.0},
        {U"abcd", "dcba", 0.0},       // every character shared, no pair
        {U"AB", "𐁁𐁂", 0.0},  // same low bits as A and B
        {U"AB", "x𐁁AB", 1.0},
    };
    for (const auto& c : cases) {
        Filter f(c.query);
        EXPECT_DOUBLE_EQ(f.overlap_utf8(c.candidate), c.overlap) << c.candidate;
        EXPECT_DOUBLE_EQ(f.overlap_utf8(c.candidate), c.overlap) << "measuring again gives the same";
    }
}

TEST(BigramFilter, ManyCandidatesInARowDoNotLeakIntoEachOther) {
    Filter f(U"一二三四五六");
    for (int i = 0; i < 100000; ++i) {
        ASSERT_DOUBLE_EQ(f.overlap_utf8("七八九十"), 0.0);
        ASSERT_DOUBLE_EQ(f.overlap_utf8("二三四"), 1.0);
    }
    const std::string long_text(5000, 'x');
    EXPECT_DOUBLE_EQ(f.overlap_utf8(long_text), 0.0);
    EXPECT_DOUBLE_EQ(f.overlap_utf8("一二"), 1.0);
}
