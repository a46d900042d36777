#include "similarity/similarity.h"
#include "unicode/unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "python_oracle.h"

namespace {

using similarity::ratio;

TEST(SimilarityRatio, KnownValues) {
    struct Case {
        std::u32string a, b;
        double want;
    };
    const std::vector<Case> cases = {
        {U"", U"", 1.0},
        {U"", U"abc", 0.0},
        {U"abc", U"", 0.0},
        {U"abcd", U"bcde", 0.75},
        {U"abc", U"abc", 1.0},
        {U"下列说法正确的是", U"下列说法错误的是", 2.0 * 6 / 16},
        // one code point outside the BMP is one character, not two units
        {U"\U00020000a", U"\U00020000b", 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ratio(c.a, c.b), c.want) << unicode::to_utf8(c.a) << " / " << unicode::to_utf8(c.b);
        EXPECT_EQ(ratio(unicode::to_qstring(c.a), unicode::to_qstring(c.b)), c.want)
            << "QString overload: " << unicode::to_utf8(c.a);
    }
}

TEST(SimilarityRatio, OrderMattersAsInDifflib) {
    // The sequence matcher is not symmetric: the tie-break favours the
    // earliest block in a, which changes what is left to match.
    EXPECT_EQ(similarity::matching_characters(U"tide", U"diet"), 1u);
    EXPECT_EQ(similarity::matching_characters(U"diet", U"tide"), 2u);
    EXPECT_EQ(ratio(U"tide", U"diet"), 0.25);
}

TEST(SimilarityRatio, ThreadsKeepTheirOwnBuffers) {
    // The matcher reuses per-thread buffers and a cached index of a; two
    // threads alternating queries must not see each other's.
    const std::vector<std::u32string> texts = {U"下列说法正确的是哪一项", U"下列说法错误的是哪一项", U"细胞膜的主要成分",
                                               U"abcdefgabc", U"\U00020000\U00020001ab"};
    std::vector<double> want;
    for (const auto& a : texts)
        for (const auto& b : texts) want.push_back(ratio(a, b));
    std::vector<int> bad(2, 0);
    auto run = [&](int t) {
        for (int round = 0; round < 2000; ++round)
            for (std::size_t i = 0; i < texts.size(); ++i)
                for (std::size_t j = 0; j < texts.size(); ++j) {
                    const std::size_t a = t ? texts.size() - 1 - i : i;  // the threads walk in opposite orders
                    bad[t] += ratio(texts[a], texts[j]) != want[a * texts.size() + j];
                }
    };
    std::thread t0(run, 0), t1(run, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(bad[0] + bad[1], 0);
}

// ---- difflib as the oracle ----

class Gen {
public:
    explicit Gen(unsigned seed) : rng_(seed) {}

    int num(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::u32string from(const std::u32string& alphabet, int len) {
        std::u32string s;
        for (int i = 0; i < len; ++i) s.push_back(alphabet[static_cast<std::size_t>(num(0, int(alphabet.size()) - 1))]);
        return s;
    }

    // An OCR-like variant: a few characters replaced, dropped or inserted.
    std::u32string variant(std::u32string s, const std::u32string& alphabet, int edits) {
        for (int e = 0; e < edits; ++e) {
            const int kind = num(0, 2);
            const std::size_t at = s.empty() ? 0 : static_cast<std::size_t>(num(0, int(s.size()) - 1));
            const char32_t c = alphabet[static_cast<std::size_t>(num(0, int(alphabet.size()) - 1))];
            if (kind == 0 && !s.empty()) s[at] = c;
            else if (kind == 1 && !s.empty()) s.erase(at, 1);
            else s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), c);
        }
        return s;
    }

    // b of 200+ characters in which `hot` occurs exactly `count` times
    // among characters that are rare: popular exactly when count > n/100+1.
    std::u32string with_count(int n, char32_t hot, int count) {
        std::u32string s;
        for (int i = 0; i < n - count; ++i) s.push_back(0x4E00 + static_cast<char32_t>(num(0, 3000)));
        for (int i = 0; i < count; ++i)
            s.insert(s.begin() + num(0, int(s.size())), hot);
        return s;
    }

private:
    std::mt19937 rng_;
};

std::vector<std::pair<std::u32string, std::u32string>> generated_pairs() {
    Gen g(20240611);
    const std::u32string ascii = U"abcdefgh ";
    const std::u32string ascii_wide = U"abcdefghijklmnopqrstuvwxyz0123456789 ,.";
    const std::u32string han = U"的一是了不在有人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质";
    const std::u32string mixed = U"ab下列说法正确的是12（）。A．B．\U00020000\U0001D400 ";
    std::vector<std::pair<std::u32string, std::u32string>> pairs;
    auto add = [&](std::u32string a, std::u32string b) { pairs.emplace_back(std::move(a), std::move(b)); };

    for (int k = 0; k < 600; ++k) add(g.from(ascii, g.num(0, 25)), g.from(ascii, g.num(0, 25)));
    for (int k = 0; k < 400; ++k) add(g.from(ascii_wide, g.num(0, 60)), g.from(ascii_wide, g.num(0, 60)));
    for (int k = 0; k < 500; ++k) {
        const auto a = g.from(han, g.num(5, 80));
        add(a, g.variant(a, han, g.num(0, 8)));
    }
    for (int k = 0; k < 300; ++k) add(g.from(han.substr(0, 20), g.num(0, 70)), g.from(han.substr(0, 20), g.num(0, 70)));
    for (int k = 0; k < 400; ++k) {
        const auto a = g.from(mixed, g.num(0, 50));
        add(a, k % 2 ? g.variant(a, mixed, g.num(1, 6)) : g.from(mixed, g.num(0, 50)));
    }
    // one query against many candidates, as a lookup does (the query's index is reused)
    for (int k = 0; k < 5; ++k) {
        const auto q = g.from(han, 30);
        for (int c = 0; c < 60; ++c) add(q, c % 3 ? g.variant(q, han, g.num(0, 10)) : g.from(han, g.num(20, 45)));
    }
    // around 64 characters in a
    for (int n : {63, 64, 65}) {
        for (int k = 0; k < 20; ++k) {
            const auto a = g.from(han.substr(0, 30), n);
            add(a, g.variant(a, han.substr(0, 30), g.num(0, 12)));
        }
    }
    // 200 or more characters in b: popular characters leave the index
    for (int k = 0; k < 250; ++k) {
        const auto a = g.from(han.substr(0, 60), g.num(150, 400));
        add(a, g.variant(a, han.substr(0, 60), g.num(0, 30)));
    }
    for (int k = 0; k < 150; ++k) add(g.from(ascii, g.num(1, 40)), g.from(ascii, g.num(200, 500)));
    for (int k = 0; k < 150; ++k) {
        const auto b = g.from(ascii_wide, g.num(195, 320));
        add(g.variant(b, ascii_wide, g.num(0, 40)), b);
    }
    // around the popularity limit: n // 100 + 1 occurrences stay, one more is popular
    for (int n : {199, 200, 201, 299, 300, 450}) {
        const int limit = n / 100 + 1;
        for (int count : {limit, limit + 1}) {
            for (int k = 0; k < 10; ++k) {
                const auto b = g.with_count(n, U'x', count);
                std::u32string a = b.substr(static_cast<std::size_t>(g.num(0, 50)), static_cast<std::size_t>(g.num(20, 150)));
                add(g.variant(a, U"xxxy", g.num(0, 10)), b);
                add(U"xx" + a + U"x", b);
            }
        }
    }
    // long texts (history answers): a variant with edits here and there,
    // an unrelated text, and texts of few characters that match by chance
    std::u32string big;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) big.push_back(c);
    for (int n : {700, 2000, 6000}) {
        const auto a = g.from(big, n);
        add(a, g.variant(a, big, n / 30));
        add(g.variant(a, big, n / 8), a);
        add(a, g.from(big, n));
    }
    for (int k = 0; k < 10; ++k) {
        const auto a = g.from(han.substr(0, 6 + k * 10), g.num(300, 1500));
        add(a, g.variant(a, han.substr(0, 6 + k * 10), g.num(0, 200)));
        add(g.from(ascii, g.num(70, 190)), a);
    }
    // popular characters at the very start and end (matched by extension only)
    for (int k = 0; k < 40; ++k) {
        const auto mid = g.from(U"ab", g.num(200, 260));
        add(U"yab" + g.from(U"ab", g.num(0, 30)) + U"ba", U"yab" + mid + U"ba");
        add(g.from(U"ab", g.num(0, 40)), mid);
    }
    return pairs;
}

TEST(SimilarityRatio, EqualsDifflibBitForBit) {
    const auto pairs = generated_pairs();
    Json input = Json::array();
    for (const auto& [a, b] : pairs) input.push_back(Json::array({unicode::to_utf8(a), unicode::to_utf8(b)}));
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, difflib
pairs = json.load(sys.stdin)
print(json.dumps([difflib.SequenceMatcher(None, a, b).ratio().hex() for a, b in pairs]))
)PY",
                                 input, out, error))
        << error.toStdString();
    ASSERT_EQ(out.size(), pairs.size());
    int wrong = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const double want = std::strtod(out[k].get<std::string>().c_str(), nullptr);
        const double got = ratio(pairs[k].first, pairs[k].second);
        const double got_q = ratio(unicode::to_qstring(pairs[k].first), unicode::to_qstring(pairs[k].second));
        if ((got != want || got_q != want) && ++wrong <= 10)
            ADD_FAILURE() << "pair " << k << ": " << unicode::to_utf8(pairs[k].first) << " | "
                          << unicode::to_utf8(pairs[k].second) << " → " << got << " (QString " << got_q << "), difflib " << want;
    }
    EXPECT_EQ(wrong, 0) << "of " << pairs.size() << " pairs";
}

}  // namespace
