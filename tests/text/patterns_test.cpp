// Every pattern of the question and answer texts, compiled our way, finds
// the same spans and groups as Python's re.search on the same strings.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "answer_text/answer_text.h"
#include "python_oracle.h"
#include "question_text/question_text.h"
#include "unicode/unicode.h"

namespace {

std::vector<std::string> all_patterns() {
    namespace p = question_text::patterns;
    namespace a = answer_text::patterns;
    std::vector<std::string> v = {p::NOISE_LINES, p::NUM_HEAD,       p::OPT_HEAD, p::JUNK_LIST,
                                  p::FAIL_RE,     p::TRAILING_SCORE, p::HAN_RUN,  p::ONLY_NON_WORD,
                                  a::LBL_ANS,     a::LBL_JX,         a::ANSWER_LETTER_LINE};
    for (const char* g : a::GUESS_PATTERNS) v.push_back(g);
    return v;
}

// Pieces the patterns care about, and the characters where Python's and
// PCRE's classes part: U+001C..U+001F, U+180E, U+2028, U+0085, full-width and
// other decimal digits, numbers that are no digits, characters outside the BMP.
std::vector<std::string> probes() {
    const std::vector<std::string> pieces = {
        " ", "\u3000", "\t", "\x1c", "\x1f", "\u180e", "\u2028", "\u0085", "\u00a0", "3", "12", "３", "٣", "²",
        "①", "分", "（", "(", "）", ")", ".", "．", "、", ":", "：", "/", "A", "B", "D", "E", "H", "a", "d", "l",
        "I", "|", "丨", "答", "案", "答案", "解", "析", "解析", "*", "**", "_", "#", ">", "[", "【", "]", "】",
        "题", "选", "择", "单", "多", "【单选题】", "提交", "倒计时", "器", "鼎", "故", "应选", "故选", "正确",
        "错误", "对", "是", "√", "×", "无法确定", "题目", "缺失", "不完整", "下列说法正确的是", "\U00020000",
        "\U0001D7CE", "é", "\u0301", "x", "-", "。", "\n", "2.5", "\uff0e"};
    std::mt19937 rng(17);
    std::vector<std::string> out = {"", "答案：B", "【解析】略", "3．（2分）题干", "12 A", "A．上升"};
    for (int k = 0; k < 1500; ++k) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(1, 9)(rng);
        for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        out.push_back(s);
    }
    return out;
}

// [start, end] per group in code points, -1 for a group that took no part;
// empty when there is no match.
std::vector<int> spans(const QRegularExpression& re, const QString& s) {
    const QRegularExpressionMatch m = re.match(s);
    std::vector<int> v;
    if (!m.hasMatch()) return v;
    auto cp = [&](int unit) { return unit < 0 ? -1 : static_cast<int>(unicode::to_u32(s.left(unit)).size()); };
    for (int g = 0; g <= re.captureCount(); ++g) {
        v.push_back(cp(m.capturedStart(g)));
        v.push_back(cp(m.capturedEnd(g)));
    }
    return v;
}

TEST(PatternsOracle, SameMatchesAsPythonRe) {
    const auto pats = all_patterns();
    const auto texts = probes();
    Json in;
    in["pats"] = pats;
    in["texts"] = texts;
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, re
d = json.load(sys.stdin)
res = []
for p in d["pats"]:
    r = re.compile(p)
    row = []
    for t in d["texts"]:
        m = r.search(t)
        row.append([x for g in range(r.groups + 1) for x in m.span(g)] if m else [])
    res.append(row)
print(json.dumps(res))
)PY",
                                 in, out, error))
        << error.toStdString();
    ASSERT_EQ(out.size(), pats.size());
    for (std::size_t p = 0; p < pats.size(); ++p) {
        const QRegularExpression re = unicode::regex(pats[p]);
        ASSERT_TRUE(re.isValid()) << pats[p] << ": " << re.errorString().toStdString();
        int wrong = 0;
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const std::vector<int> want = out[p][t].get<std::vector<int>>();
            const std::vector<int> got = spans(re, unicode::to_qstring(texts[t]));
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pattern " << pats[p] << "\n  text " << texts[t] << "\n  got "
                              << ::testing::PrintToString(got) << ", python " << ::testing::PrintToString(want);
        }
    }
}

}  // namespace
