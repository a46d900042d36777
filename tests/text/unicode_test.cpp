/*
 * Checks the unicode helpers against a live Python interpreter and a few hand-written
 * expectations: white space, lower-casing, UTF-8 decoding, regex classes and two-decimal
 * formatting. The oracle tests run a short script through oracle::run_json or run_python, which
 * either enumerates the code points itself or works through a list sent on stdin, and the answers
 * are matched to the C++ results by code point or by position. Several sweeps count mismatches but
 * print just the first few, so one broken rule does not flood the log. An error from the
 * interpreter ends the test before any comparison.
 */
#include "unicode/unicode.h"

#include <gtest/gtest.h>

#include <QChar>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "unicode/number_text.h"

namespace {

// Code points Qt's Unicode tables know; newer ones are left out of the
// comparisons with Python, whose tables may be newer.
bool known_to_qt(char32_t c) {
    // Surrogates are excluded by range, apart from the version lookup, because a lone one is not a
    // character that can travel as UTF-8.
    return !(c >= 0xD800 && c <= 0xDFFF) && QChar::unicodeVersion(static_cast<uint>(c)) != QChar::Unicode_Unassigned;
}

TEST(UnicodeOracle, WhiteSpaceIsPythonsIsspace) {
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json
json.load(sys.stdin)
print(json.dumps([c for c in range(0x110000) if chr(c).isspace()]))
)PY",
                                 Json::array(), out, error))
        << error.toStdString();
    // The set holds Python's full answer, so a code point absent from it must not count as space.
    // This loop covers all 0x110000 values, surrogates included, without the known_to_qt filter.
    std::set<char32_t> want;
    for (const auto& c : out) want.insert(c.get<char32_t>());
    for (char32_t c = 0; c < 0x110000; ++c)
        EXPECT_EQ(unicode::is_space(c), want.count(c) == 1) << std::hex << "U+" << unsigned(c);
}

TEST(UnicodeOracle, LowerIsPythonsFullLowerCase) {
    // Every character on its own: full mappings such as U+0130 -> "i̇".
    Json out;
    QString error;
    // The script sends back only characters whose lower case differs from themselves, which keeps
    // the reply small; a missing key therefore means the character maps to itself.
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json
json.load(sys.stdin)
print(json.dumps({str(c): [ord(x) for x in chr(c).lower()] for c in range(0x110000)
                  if not 0xD800 <= c < 0xE000 and chr(c).lower() != chr(c)}))
)PY",
                                 Json::array(), out, error))
        << error.toStdString();
    std::map<char32_t, std::u32string> want;
    // JSON object keys are strings, so Python writes each code point in decimal and stoul reads it
    // back. The value is a list because one character may lower to several.
    for (const auto& [k, v] : out.items()) {
        std::u32string s;
        for (const auto& c : v) s.push_back(c.get<char32_t>());
        want[static_cast<char32_t>(std::stoul(k))] = s;
    }
    int wrong = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (!known_to_qt(c) || c == 0x3A3) continue;  // sigma depends on context, below
        const auto it = want.find(c);
        const std::u32string expected = it == want.end() ? std::u32string(1, c) : it->second;
        // The left side of && runs first, so wrong grows on mismatches alone. The first ten are
        // named and the rest are still counted for the final check.
        if (unicode::lower(std::u32string(1, c)) != expected && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "U+" << unsigned(c);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(UnicodeOracle, FinalSigmaFollowsPython) {
    // Capital sigma between every kind of neighbour: cased letters, case
    // ignorable marks and punctuation, other letters, digits, spaces.
    std::vector<char32_t> pool = {U'A', U'a', U'Σ', U'σ', U'ς', U'Α', U'1', U' ', U'.', U'\'', U':', U'\u00B7',
                                  U'\u0301', U'\u00AD', U'\u02B0', U'\u00AA', U'\u2160', U'\u24B6', U'\U0001F130',
                                  U'中', U'ー', U'\u2019', U'\uFF0E', U'_', U'\u0345', U'\u1D2C'};
    // A fixed seed makes the engine repeat its sequence, so a failing text comes back on the next
    // run.
    std::mt19937 rng(3);
    for (int k = 0; k < 300; ++k) {
        const char32_t c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x80, 0x2FFF)(rng));
        if (known_to_qt(c)) pool.push_back(c);
    }
    std::vector<std::u32string> texts;
    for (char32_t x : pool) {
        // For x '.' and y 'A' the four texts are ".Σ", "A.Σ", "AΣ." and "A.Σ.A". In "AΣ." no
        // letter follows the sigma, so it takes the final form ς; in "A.Σ.A" the full stop is
        // skipped, the later A counts, and it becomes σ.
        for (char32_t y : {U'A', U' ', U'\u0301'}) {
            texts.push_back({x, U'Σ'});
            texts.push_back({U'A', x, U'Σ'});
            texts.push_back({U'A', U'Σ', x});
            texts.push_back({y, x, U'Σ', x, y});
        }
    }
    for (int k = 0; k < 2000; ++k) {
        std::u32string s;
        const int n = std::uniform_int_distribution<int>(1, 8)(rng);
        // Both ends of the distribution are inclusive, hence size() - 1 as the largest index.
        for (int i = 0; i < n; ++i) s.push_back(pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)]);
        texts.push_back(s);
    }
    Json in = Json::array();
    for (const auto& t : texts) in.push_back(unicode::to_utf8(t));
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json("import sys, json\nprint(json.dumps([t.lower() for t in json.load(sys.stdin)]))", in,
                                 out, error))
        << error.toStdString();
    // Results are matched by index below, so a reply of another length has to stop the test before
    // out[k] is read.
    ASSERT_EQ(out.size(), texts.size());
    int wrong = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string got = unicode::to_utf8(unicode::lower(texts[k]));
        if (got != out[k].get<std::string>() && ++wrong <= 10)
            ADD_FAILURE() << unicode::to_utf8(texts[k]) << " → " << got << ", python " << out[k].get<std::string>();
    }
    EXPECT_EQ(wrong, 0);
}

TEST(UnicodeText, StripAndConversions) {
    // strip: Python's white space, which QString::trimmed does not fully share
    struct Case {
        std::u32string in, want;
    };
    const std::vector<Case> strips = {
        {U"\u3000 题目\t\r\n", U"题目"},
        {U"\x1c\x1f题\x1e", U"题"},            // information separators are white space in Python
        {U"\u180e题\u180e", U"\u180e题\u180e"},  // the Mongolian vowel separator is not
        {U"\u00a0\u2028\u202f\u205f题\u0085", U"题"},
        {U"\ufeff题", U"\ufeff题"},
    };
    for (const auto& c : strips)
        EXPECT_EQ(unicode::to_u32(unicode::strip(unicode::to_qstring(c.in))), c.want) << unicode::to_utf8(c.in);

    // round trips keep what Qt's own conversions drop or change
    const std::u32string odd = U"\ufeff\U00020000a\u00e9";
    // The leading U+FEFF must survive the trip; a conversion that treated it as a byte order mark
    // would return a string one character shorter.
    EXPECT_EQ(unicode::to_u32(unicode::to_qstring(odd)), odd);
    EXPECT_EQ(unicode::to_u32(unicode::to_utf8(odd)), odd);
    // Five units: one for U+FEFF, two for U+20000, one for a and one for é.
    EXPECT_EQ(unicode::to_qstring(unicode::to_utf8(odd)).size(), 5);  // the astral character is two units

    // broken UTF-8: one U+FFFD per maximal broken sequence, as Python's errors="replace"
    EXPECT_EQ(unicode::to_u32(std::string("a\xE4\xB8z\xFF\xF0\x9F\x98")), U"a\uFFFDz\uFFFD\uFFFD");
    // ED may be followed only by 80 to 9F, so A0 does not continue it. Each of the three bytes is
    // then a broken sequence by itself and gets its own U+FFFD.
    EXPECT_EQ(unicode::to_u32(std::string("\xED\xA0\x80")), U"\uFFFD\uFFFD\uFFFD");  // no surrogates
}

TEST(UnicodeOracle, BrokenUtf8DecodesAsPythonReplace) {
    std::mt19937 rng(5);
    // Some fragments complete each other when they land side by side: E4, B8, AD is one valid
    // character, and so is F0 9F followed by 98 80. Others cannot be valid in any order, such as
    // the overlong C0 AF or F4 90 80 80, which lies above U+10FFFF.
    const std::vector<std::string> parts = {"a", "题", "\xE4", "\xB8", "\xAD", "\xF0\x9F", "\x98\x80", "\xC0\xAF",
                                            "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x80\x80", "\xFF", "\xC2"};
    std::vector<std::string> texts;
    for (int k = 0; k < 500; ++k) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int i = 0; i < n; ++i) s += parts[std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(rng)];
        texts.push_back(s);
    }
    // hex on the wire: the inputs are not valid UTF-8
    std::string hex;
    for (const auto& t : texts) {
        // The bytes are read as unsigned char, since a negative char would give a negative index
        // after the shift. 0xE4 becomes "e4".
        for (unsigned char c : t) {
            static const char* d = "0123456789abcdef";
            hex += d[c >> 4];
            hex += d[c & 15];
        }
        // Each text ends with a newline, so Python's split leaves one empty piece at the end,
        // which [:-1] drops.
        hex += '\n';
    }
    const auto r = oracle::run_python(R"PY(
import sys, json
out = [[ord(c) for c in bytes.fromhex(l).decode("utf-8", "replace")] for l in sys.stdin.read().split("\n")[:-1]]
print(json.dumps(out))
)PY",
                                      QByteArray::fromStdString(hex));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto out = json::parse(r.out.toStdString());
    ASSERT_TRUE(out && out->size() == texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        std::u32string want;
        for (const auto& c : (*out)[k]) want.push_back(c.get<char32_t>());
        EXPECT_EQ(unicode::to_u32(texts[k]), want) << "text " << k;
    }
}

// The \s rewrite: Python's white space outside and inside classes; \d and
// \w as PCRE's Unicode classes, which agree with Python's.
TEST(UnicodeOracle, RegexClassesMatchPythonRe) {
    const std::vector<std::string> pats = {R"(^\s+$)", R"(^[^\s]+$)", R"(^[\s\W]*$)", R"(^\S+$)", R"(^[a\s]+$)",
                                           R"(^\d+$)", R"(^\w+$)",    R"(^[\]\s]+$)", R"(^[^]\s]+$)", R"(^.$)"};
    std::vector<char32_t> chars;
    for (char32_t c = 0; c < 0x3100; ++c)
        if (known_to_qt(c) && c != '\n') chars.push_back(c);
    // These lie beyond the loop's range. The last four need two UTF-16 units each, so ^.$ matches
    // them only if the pattern treats a surrogate pair as one character.
    for (char32_t c : {0xFEFFu, 0xFF10u, 0xFF19u, 0xFF3Fu, 0x1D7CEu, 0x20000u, 0x1F600u, 0x104A0u}) chars.push_back(c);
    Json in = Json::object();
    in["pats"] = pats;
    Json cs = Json::array();
    for (char32_t c : chars) cs.push_back(unicode::to_utf8(std::u32string(1, c)));
    in["chars"] = cs;
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, re
d = json.load(sys.stdin)
print(json.dumps(["".join("1" if re.search(p, c) else "0" for c in d["chars"]) for p in d["pats"]]))
)PY",
                                 in, out, error))
        << error.toStdString();
    // Python returns one string per pattern with a 0 or 1 per character, in the order of chars, so
    // want[k] belongs to chars[k].
    for (std::size_t p = 0; p < pats.size(); ++p) {
        const QRegularExpression re = unicode::regex(pats[p]);
        ASSERT_TRUE(re.isValid()) << pats[p];
        const std::string want = out[p].get<std::string>();
        int wrong = 0;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            // one char in a QString built without Qt's BOM stripping
            const bool got = re.match(unicode::to_qstring(std::u32string(1, chars[k]))).hasMatch();
            if (got != (want[k] == '1') && ++wrong <= 5)
                ADD_FAILURE() << pats[p] << " on U+" << std::hex << unsigned(chars[k]) << ": " << got;
        }
    }
}

}  // namespace

// Two-decimal figures as Python writes them: ties of the exact binary value
// go to even, and the text is the same in every locale.
TEST(UnicodeOracle, FixedDecimalsRoundLikePython) {
    // 0.125 is exact in binary and a true tie, so it goes to the even 0.12. 1.005 is stored
    // slightly below its decimal text and gives 1.00 without being a tie. Negative zero keeps its
    // sign, as "-0.00".
    std::vector<double> values = {0.125, 0.375, 2.345, 1.005, 2.675, 0.995, -0.125, 0.0, -0.0, 1e300, 123456.785};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> eighths(0, 80000);
    // An odd count of eighths ends in 125, 375, 625 or 875 thousandths, which a double holds
    // exactly, so about half of these values are ties.
    for (int i = 0; i < 2000; ++i) values.push_back(eighths(rng) / 8.0);  // many exact ties
    std::uniform_real_distribution<double> any(0.0, 1000.0);
    for (int i = 0; i < 2000; ++i) values.push_back(any(rng));
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json("import json,sys\nprint(json.dumps(['%.2f' % v for v in json.load(sys.stdin)]))",
                                 Json(values), out, error))
        << error.toStdString();
    ASSERT_EQ(out.size(), values.size());
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (unicode::fixed(values[i]).toStdString() != out[i].get<std::string>() && ++wrong <= 5)
            ADD_FAILURE() << values[i] << ": " << unicode::fixed(values[i]).toStdString() << " vs Python "
                          << out[i].get<std::string>();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unicode::fixed(0.125), "0.12") << "QString::number gives 0.13";
}
