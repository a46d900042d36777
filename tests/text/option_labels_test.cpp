// The option labels with Python's re as the oracle: both label patterns find
// the same places as re.finditer, and the inline options of online paper
// texts are exactly their documented rule (every place after white space,
// the stem before the first, each option up to the next).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "online_quiz/online_quiz.h"
#include "python_oracle.h"
#include "question_text/option_labels.h"
#include "unicode/unicode.h"

namespace {

using question_text::Labels;

// Labels, marks, the characters before a label that decide whether it is one,
// and the white space where Python's and PCRE's classes part.
std::vector<std::string> probes() {
    // Besides single characters there are ready-made labels such as "A．", so that random texts
    // hold labels more often than single characters alone would give.
    const std::vector<std::string> pieces = {
        "A",  "B",  "C", "D", "H", "I",  "a",  "b",      "S",      "U",      "x",      ".",     "．",   "、",
        ":",  "：", "(", ")", "（", "）", " ", "  ", "\u3000", "\t", "\n", "\x1c", "\u180e", "\u00a0", "甲", "乙", "1",
        "-",  "=",  "点", "A．", "B．", "C、", "D.", "\U00020000"};
    // The fixed seed yields the same texts on each run with the same standard library, so a
    // reported mismatch can be reproduced.
    std::mt19937 rng(29);
    // The fixed texts cover the empty text, options side by side, labels glued to the text before
    // them, initials with dots and an option without text.
    std::vector<std::string> out = {"",
                                    "题干 A．甲 B．乙 C．丙",
                                    "A.-4B.0C.4D.10",
                                    "U.S.A. A.D. 1900",
                                    "(A) 甲 （B）乙",
                                    "A．  B．乙",
                                    "sin A:sin B",
                                    "题干\nA．甲\n续\nB．乙"};
    // Each random text joins 1 to 12 pieces; with the eight fixed ones that makes 2008 texts.
    for (int k = 0; k < 2000; ++k) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < n; ++i) s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        out.push_back(s);
    }
    return out;
}

// Turns an offset in UTF-16 units, as Qt reports it, into one in code points, as Python counts.
// With U+20000 in front of "A．", the label starts at unit 2 for Qt but at 1 for Python; left(2)
// holds one code point, so cp gives 1.
int cp(const QString& s, int unit) { return static_cast<int>(unicode::to_u32(s.left(unit)).size()); }

// Compares each match as a triple of start, end and letter, with both offsets in code points.
TEST(OptionLabelsOracle, PlacesAsPythonFinditer) {
    const std::vector<std::string> pats = {question_text::patterns::SIDE_LABEL, question_text::patterns::SPACED_LABEL};
    const auto texts = probes();
    Json in;
    in["pats"] = pats;
    in["texts"] = texts;
    Json out;
    QString error;
    // The script takes the letter from the first group with text. A match without such a group
    // would make next() raise, so each alternative of a pattern has to capture its letter.
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, re
d = json.load(sys.stdin)
res = []
for p in d["pats"]:
    r = re.compile(p)
    res.append([[[m.start(), m.end(), m.group(next(g for g in range(1, r.groups + 1) if m.group(g)))]
                 for m in r.finditer(t)] for t in d["texts"]])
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
            const QString s = unicode::to_qstring(texts[t]);
            // This has to be an explicit array: a default Json is null and would differ from
            // Python's [] for a text without labels.
            Json got = Json::array();
            for (auto it = re.globalMatch(s); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QString letter;
                // Mirrors the script's choice of group: a group that took no part in the match is
                // empty here, so the loop moves on to the next.
                for (int g = 1; g <= re.captureCount() && letter.isEmpty(); ++g) letter = m.captured(g);
                got.push_back({cp(s, m.capturedStart()), cp(s, m.capturedEnd()), unicode::to_utf8(letter)});
            }
            if (got != out[p][t] && ++wrong <= 5)
                ADD_FAILURE() << "pattern " << pats[p] << "\n  text " << texts[t] << "\n  got " << got.dump()
                              << ", python " << out[p][t].dump();
        }
    }
}

// Holds two C++ splitters to one Python rule. "题干 A．甲 B．乙 C．丙" gives the stem "题干" and the options
// 甲, 乙 and 丙. "A.-4B.0C.4D.10" has one label by this rule, the A at the start, and fewer than two
// labels give an empty stem and no options.
TEST(OptionLabelsOracle, InlineOptionsOfPaperTextsFollowTheirRule) {
    const auto texts = probes();
    Json in;
    in["texts"] = texts;
    Json out;
    QString error;
    ASSERT_TRUE(oracle::run_json(R"PY(
import sys, json, re
d = json.load(sys.stdin)
# a capital A-H at the start or after white space, optional blanks, a mark, optional blanks
r = re.compile(r"(?:^|(?<=\s))([A-H])\s*[．.、)）:：]\s*")
res = []
for t in d["texts"]:
    ps = list(r.finditer(t))
    if len(ps) < 2:
        res.append(["", []])
        continue
    ends = [m.start() for m in ps[1:]] + [len(t)]
    res.append([t[:ps[0].start()].strip(), [[m.group(1), t[m.end():e].strip()] for m, e in zip(ps, ends)]])
print(json.dumps(res))
)PY",
                                 in, out, error))
        << error.toStdString();
    ASSERT_EQ(out.size(), texts.size());
    int wrong = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // In "A．  B．乙" the blanks belong to A's label, yet B still counts because the lookbehind
        // sees white space already consumed. A then has an empty text and stays in the list.
        const question_text::ParsedQuestion split = question_text::split_at_labels(texts[t], Labels::spaced);
        Json got = Json::array({split.stem, Json::array()});
        for (const auto& o : split.options) got[1].push_back({o.letter, o.text});

        const online_quiz::InlineOptions paper = online_quiz::parse_options_inline(unicode::to_qstring(texts[t]));
        Json from_paper = Json::array({unicode::to_utf8(paper.stem), Json::array()});
        for (const auto& [letter, text] : paper.options)
            from_paper[1].push_back({unicode::to_utf8(letter), unicode::to_utf8(text)});

        // Either splitter differing counts as one wrong text. Five are printed at most, and the
        // first already fails the test.
        if ((got != out[t] || from_paper != out[t]) && ++wrong <= 5)
            ADD_FAILURE() << "text " << texts[t] << "\n  split " << got.dump() << "\n  paper " << from_paper.dump()
                          << "\n  python " << out[t].dump();
    }
}

}  // namespace
