#include "question_text/normalize.h"

#include <gtest/gtest.h>

#include <QChar>

#include <random>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "unicode/unicode.h"

namespace {

using question_text::normalize;

TEST(Normalize, Cases) {
    struct Case {
        const char* in;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"  \t\n", ""},
        {"下列说法，正确的是（  ）？", "下列说法正确的是"},
        // full-width letters and digits fold to ASCII, then lower case
        {"ＡＢＣ１２３ｘ", "abc123x"},
        // full-width punctuation becomes ASCII under NFKC and goes too
        {"［ａ］｛ｂ｝＜ｃ＞！？；：＂＇｀～｜／＼－＿", "abc"},
        {"“引号”‘单’《书名》〈篇〉【注】·—", "引号单书名篇注"},
        // white space of every kind, the ideographic space included
        {"a\u3000b\u00a0c\u2003d\u2028e\x1c" "f", "abcdef"},
        // compatibility forms: ligature, circled digit, square unit, fraction
        {"ﬁ①㎡½", "fi1m21⁄2"},
        // full lower case: İ is two code points, ß stays, final sigma
        {"İSTANBUL", "i̇stanbul"},
        {"STRASSE ß", "strasseß"},
        {"ΟΔΟΣ", "οδος"},
        {"ΣΑ", "σα"},
        // a character outside the BMP: the bold A of mathematics folds to a
        {"\U0001D400\U00020000", "a\U00020000"},
        // characters outside the set stay: %, +, =, *, #, &, ^, $, @
        {"1+1=2 %*#&^$@", "1+1=2%*#&^$@"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.want) << c.in;
}

TEST(Normalize, SameQuestionSameKey) {
    // OCR variants of one question that differ only in spacing, punctuation,
    // width and case share their key.
    const std::string a = normalize("3. Which of the following is TRUE?（ ）");
    EXPECT_EQ(a, normalize("3．which  of the following is true ( )"));
    EXPECT_EQ(a, normalize("３.Ｗhich of the following is true？"));
}

TEST(NormalizeOracle, EqualsPythonReference) {
    std::mt19937 rng(11);
    std::vector<char32_t> pool;
    for (const char32_t* s : {U"，。、；：？！“”‘’（）《》〈〉【】[]{}<>·,.;:?!'()-—_~|/\\\"`",
                              U" \t\r\n\u3000\u00a0\u2002\u2028\u2029\u202f\u205f\u1680\u180e\x1c\x1d\x85",
                              U"ＡＺａｚ０９！＂＃＄％＆＇（）＊＋，－．／：；＜＝＞？＠［＼］＾＿｀｛｜｝～",
                              U"AZaz09%+=*#&^$@下列说法正确的是题目",
                              U"İIıiΣσςΑΒΓΔΩάÉéẞßǅǄǆĲﬁﬀﬃ①⑳㎡㍻½¼Ⅻⅻ㈱ｶﾞﾟ가각\u1100\u1161\u11a8e\u0301\u0308\u0345",
                              U"\U0001D400\U0001D41A\U00020000\U0001F600\U00010400\U00010428"})
        for (const char32_t* p = s; *p; ++p) pool.push_back(*p);
    std::uniform_int_distribution<int> any_bmp(0x20, 0xFFFD);
    std::vector<std::u32string> texts;
    for (int k = 0; k < 3000; ++k) {
        std::u32string s;
        const int n = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int i = 0; i < n; ++i) {
            char32_t c;
            if (k % 4 == 3) {
                // anything Qt's tables know, to cover NFKC widely
                do c = static_cast<char32_t>(any_bmp(rng));
                while ((c >= 0xD800 && c <= 0xDFFF) ||
                       QChar::unicodeVersion(static_cast<uint>(c)) == QChar::Unicode_Unassigned);
            } else {
                c = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
            }
            s.push_back(c);
        }
        texts.push_back(s);
    }
    Json in = Json::array();
    for (const auto& t : texts) in.push_back(unicode::to_utf8(t));
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, re, unicodedata
PUNCT = set("，。、；：？！“”‘’（）《》〈〉【】" "[]{}<>·,.;:?!'()-—_~|/\\" '"' "`")
def normalize(t):
    if not t:
        return ""
    t = unicodedata.normalize("NFKC", t)
    t = re.sub(r"\s+", "", t)
    t = "".join(c for c in t if c not in PUNCT)
    return t.lower()
print(json.dumps([normalize(t) for t in json.load(sys.stdin)]))
)PY",
                                 in, out, error))
        << error.toStdString();
    ASSERT_EQ(out.size(), texts.size());
    int wrong = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string in8 = unicode::to_utf8(texts[k]);
        const std::string got = normalize(in8);
        if (got != out[k].get<std::string>() && ++wrong <= 10)
            ADD_FAILURE() << in8 << " → " << got << ", python " << out[k].get<std::string>();
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
