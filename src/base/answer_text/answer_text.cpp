/*
 * Splits and rewrites answer texts with a few regular expressions, each compiled once on first use
 * and then shared. split_qa cuts at the analysis label, looks for the answer label in front of it
 * and cleans both halves with answer_of and trim_marks. ensure_answer_option and guess_answer work
 * on their own, and no call depends on an earlier one. The work is done on QString, with UTF-8
 * converted at the public functions.
 */
#include "answer_text/answer_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "question_text/question_text.h"
#include "unicode/unicode.h"

namespace answer_text {

namespace {

using unicode::strip;

const QRegularExpression& LBL_ANS() {
    static const QRegularExpression re = unicode::regex(patterns::LBL_ANS);
    return re;
}

const QRegularExpression& LBL_JX() {
    static const QRegularExpression re = unicode::regex(patterns::LBL_JX);
    return re;
}

const QRegularExpression& ANSWER_LETTER_LINE() {
    static const QRegularExpression re = unicode::regex(patterns::ANSWER_LETTER_LINE);
    return re;
}

const std::vector<QRegularExpression>& GUESS_PATTERNS() {
    static const std::vector<QRegularExpression> l = [] {
        std::vector<QRegularExpression> v;
        for (const char* p : patterns::GUESS_PATTERNS) v.push_back(unicode::regex(p));
        return v;
    }();
    return l;
}

// ">" counts as a mark only where the caller asks: it is a quote marker at the start of a text,
// but at the end it may belong to the content, as in "x >".
bool is_mark(QChar c, bool with_gt) {
    return c == '*' || c == '_' || c == '#' || (with_gt && c == '>') || unicode::is_space(c.unicode());
}

QString answer_of(const QString& t) {
    int b = 0, e = t.size();
    while (b < e && is_mark(t.at(b), true)) ++b;
    while (e > b && is_mark(t.at(e - 1), false)) --e;
    return strip(t.mid(b, e - b));
}

QString trim_marks(const QString& text) {
    QString t = strip(text);
    int b = 0;
    while (b < t.size() && is_mark(t.at(b), true)) ++b;
    t = t.mid(b);
    // An odd number of asterisks means one has lost its partner, so the trailing run goes: "a*"
    // becomes "a", while "a **b**" has four and stays whole.
    if (t.count(QChar('*')) % 2 == 1) {
        int e = t.size();
        while (e > 0 && (t.at(e - 1) == '*' || unicode::is_space(t.at(e - 1).unicode()))) --e;
        t.truncate(e);
    }
    return strip(t);
}

QString q(const std::string& s) { return unicode::to_qstring(s); }
std::string u8(const QString& s) { return unicode::to_utf8(s); }

}  // namespace

QaParts split_qa(const std::string& text) {
    QString t = q(text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    QString head = t, tail;
    const QRegularExpressionMatch jx = LBL_JX().match(t);
    if (jx.hasMatch()) {
        head = t.left(jx.capturedStart());
        tail = t.mid(jx.capturedEnd());
    }
    // Searched only in front of the analysis, so an answer label quoted inside the analysis is not
    // taken. "答案：B\n解析：因为" gives "B" and "因为"; with no label at all, the whole text is the answer
    // and the analysis is empty.
    const QRegularExpressionMatch ans = LBL_ANS().match(head);
    const QString answer = ans.hasMatch() ? head.mid(ans.capturedEnd()) : head;
    return {u8(answer_of(answer)), u8(trim_marks(tail))};
}

std::string detail::answer_text(const std::string& text) { return u8(answer_of(q(text))); }

std::string detail::trim_marks(const std::string& text) { return u8(answer_text::trim_marks(q(text))); }

std::string ensure_answer_option(const std::string& answer, const std::string& last_question) {
    const question_text::ParsedQuestion parsed = question_text::parse_options(last_question);
    if (parsed.options.empty()) return answer;
    QHash<QString, QString> by_letter;
    // Keys are upper case to match the upper-cased letter below; if a letter occurs twice, the
    // later option replaces the earlier.
    for (const auto& o : parsed.options) by_letter.insert(q(o.letter).toUpper(), q(o.text));

    QStringList lines = q(answer).split(QChar('\n'));
    for (QString& line : lines) {
        const QRegularExpressionMatch m = ANSWER_LETTER_LINE().match(line);
        if (!m.hasMatch()) continue;
        const QString letter = m.captured(1).toUpper();
        const auto it = by_letter.constFind(letter);
        // An unknown letter ends the search with the text untouched; later lines are not tried.
        if (it == by_letter.constEnd()) return answer;
        line = QString::fromUtf8("答案：") + letter + QString::fromUtf8("．") + it.value();
        return u8(lines.join('\n'));
    }
    return answer;
}

std::string guess_answer(const std::string& solution) {
    const QString t = strip(q(solution));
    if (t.isEmpty()) return {};
    // Pattern order outranks position in the text: "答案：A，故选B" gives "B", because the first pattern
    // already matches.
    for (const QRegularExpression& re : GUESS_PATTERNS()) {
        const QRegularExpressionMatch m = re.match(t);
        if (m.hasMatch()) return u8(m.captured(1));
    }
    return {};
}

}  // namespace answer_text
