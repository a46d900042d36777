/*
 * Turns raw question text into clean lines, a stem, lettered options, a type and a key. Nearly all
 * of it rests on prepare, which cleans line by line. parse then looks for options in three steps:
 * on lines of their own, side by side, and last as four short closing lines without letters.
 * detect_type uses parse to recognise a choice question, and norm_key normalizes the cleaned stem.
 * The work is done in QString, with UTF-8 at the public functions.
 */
#include "question_text/question_text.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <set>

#include "question_text/normalize.h"
#include "question_text/option_labels.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"

namespace question_text {

namespace {

using unicode::strip;

// ---- patterns, compiled once ----

#define COMPILED(name)                                                        \
    const QRegularExpression& name() {                                        \
        static const QRegularExpression re = unicode::regex(patterns::name); \
        return re;                                                            \
    }
COMPILED(NOISE_LINES)
COMPILED(NUM_HEAD)
COMPILED(OPT_HEAD)
COMPILED(JUNK_LIST)
COMPILED(FAIL_RE)
COMPILED(TRAILING_SCORE)
COMPILED(HAN_RUN)
COMPILED(ONLY_NON_WORD)
#undef COMPILED

QStringList qt_list(const char* const* b, const char* const* e) {
    QStringList l;
    for (; b != e; ++b) l << QString::fromUtf8(*b);
    return l;
}

const QStringList& cut_markers() {
    static const QStringList l = qt_list(CUT_MARKERS.begin(), CUT_MARKERS.end());
    return l;
}

const QStringList& ui_words() {
    static const QStringList l = qt_list(UI_WORDS.begin(), UI_WORDS.end());
    return l;
}

// ---- small helpers ----

using unicode::cp_left;
using unicode::cp_len;

// The blank belongs to the set, so a mixed prefix such as "■ ● " goes in one pass.
QString lstrip_bullets(const QString& s) {
    static const QString bullets = QString::fromUtf8("■●◆*·口囗〇 ");
    int b = 0;
    while (b < s.size() && bullets.contains(s.at(b))) ++b;
    return s.mid(b);
}

QString q(const std::string& s) { return unicode::to_qstring(s); }
std::string u8(const QString& s) { return unicode::to_utf8(s); }

QStringList prepare(const QString& text) {
    QStringList out;
    QString t = text;
    t.remove(QChar('\r'));
    const QStringList raw = t.split(QChar('\n'));
    for (const QString& r : raw) {
        QString s = strip(r);
        if (s.isEmpty()) continue;
        s = strip(lstrip_bullets(s));
        s = strip(s.remove(TRAILING_SCORE()));
        const QString* cut = nullptr;
        for (const QString& m : cut_markers())
            if (s.contains(m)) { cut = &m; break; }
        // A cut marker ends the whole text: what stands before it on its line is kept, and the
        // later lines are not read.
        if (cut) {
            const QString head = strip(s.left(s.indexOf(*cut)));
            if (!head.isEmpty()) out << head;
            break;
        }
        {
            const QRegularExpressionMatch m = NUM_HEAD().match(s);
            if (m.hasMatch()) s = s.mid(m.capturedEnd());
        }
        // Bullets are stripped a second time because one may stand behind the number just removed.
        s = strip(lstrip_bullets(strip(s)));
        if (s.isEmpty()) continue;
        if (NOISE_LINES().match(s).hasMatch()) continue;
        // A line that matches JUNK_LIST still stays when HAN_RUN finds a match in it.
        if (JUNK_LIST().match(s).hasMatch() && !HAN_RUN().match(s).hasMatch()) continue;
        out << s;
    }
    return out;
}

// Drops lines that are just one letter A to D, in either case, so that labels standing alone do
// not end up in the stem.
QString stem_of(const QString& text) {
    QStringList kept;
    for (const QString& l : prepare(text)) {
        if (cp_len(l) <= 2) {
            const QString up = l.toUpper();
            if (up == "A" || up == "B" || up == "C" || up == "D") continue;
        }
        kept << l;
    }
    return strip(kept.join('\n'));
}

struct OptLine {
    bool ok = false;
    QString letter, rest;
};

OptLine option_line(const QString& line) {
    OptLine o;
    const QRegularExpressionMatch m = OPT_HEAD().match(line);
    if (!m.hasMatch()) return o;
    o.letter = m.captured(1);
    o.rest = strip(m.captured(2));
    // A label without text counts only on a line of at most 3 code points; parse then takes its
    // text from the lines below.
    o.ok = !o.rest.isEmpty() || cp_len(line) <= 3;
    return o;
}

// Last resort of parse: takes the four closing lines as options A to D if they are short and all
// different, otherwise everything is stem.
ParsedQuestion fallback(const QStringList& lines) {
    ParsedQuestion r;
    if (lines.size() < 3) {
        r.stem = u8(stem_of(lines.join('\n')));
        return r;
    }
    static const QStringList endings = {QString::fromUtf8("。"), QString::fromUtf8("？"), "?",
                                        QString::fromUtf8("；"), ";"};
    QStringList tail;  // last line first
    for (int k = lines.size() - 1; k >= 0 && tail.size() < 4; --k) {
        const QString& l = lines[k];
        const int n = cp_len(l);
        bool closed = false;
        for (const QString& e : endings) closed = closed || l.endsWith(e);
        // A line of 20 code points passes unless it ends like a sentence; one of 12 passes either
        // way. The first line that fails ends the search.
        if ((n <= 34 && !closed) || n <= 16) tail << l;
        else break;
    }
    const std::set<QString> distinct(tail.begin(), tail.end());
    // More than four lines are required so that at least one is left for the stem.
    if (tail.size() == 4 && lines.size() > 4 && distinct.size() == 4) {
        r.stem = u8(stem_of(lines.mid(0, lines.size() - 4).join('\n')));
        for (int k = 0; k < 4; ++k)
            r.options.push_back({std::string(1, static_cast<char>('A' + k)), u8(tail[3 - k])});
        return r;
    }
    r.stem = u8(stem_of(lines.join('\n')));
    return r;
}

ParsedQuestion parse(const QString& text) {
    const QStringList lines = prepare(text);
    int start = -1;
    for (int i = 0; i < lines.size() && start < 0; ++i) {
        const OptLine o = option_line(lines[i]);
        if (!o.ok || o.letter != "A") continue;
        // An A line opens the options only if a B line follows within five lines; otherwise a
        // sentence that happens to begin like a label would split the stem.
        for (int k = i + 1; k < lines.size() && k <= i + 5; ++k) {
            const OptLine p = option_line(lines[k]);
            if (p.ok && p.letter == "B") { start = i; break; }
        }
    }
    if (start < 0) {
        // Before the four short closing lines: a line holding two labels
        // would otherwise pass there as one unlettered option.
        ParsedQuestion side = split_at_labels(u8(lines.join('\n')), Labels::side_by_side);
        if (side.options.empty()) return fallback(lines);
        side.stem = u8(stem_of(q(side.stem)));
        return side;
    }

    ParsedQuestion r;
    r.stem = u8(stem_of(lines.mid(0, start).join('\n')));
    struct Collected {
        QString letter;
        QStringList parts;
    };
    std::vector<Collected> opts;
    for (int i = start; i < lines.size(); ++i) {
        const OptLine o = option_line(lines[i]);
        // The line at `start` is an option line, so opts is filled before the else branch reads
        // its back. A repeated letter does not open a new option: its line is added whole to the
        // current one.
        if (o.ok && (opts.empty() || o.letter != opts.back().letter)) {
            opts.push_back({o.letter, o.rest.isEmpty() ? QStringList() : QStringList{o.rest}});
        } else {
            opts.back().parts << lines[i];
        }
    }
    // Options that OCR put on lines of their own, without letters, hang
    // under the last letter: give them the following letters.
    if (opts.size() == 2 || opts.size() == 3) {
        // A copy, because the parts of the last option are replaced below and push_back may move
        // the elements of opts.
        const QStringList parts = opts.back().parts;
        bool shorts = parts.size() >= 2;
        for (const QString& p : parts) shorts = shorts && cp_len(p) <= 30;
        // With A and B found and three short parts under B, 2 + 3 - 1 = 4 fits: B keeps the first
        // part, C and D get the others. Beyond four options nothing is dealt out.
        if (shorts && static_cast<int>(opts.size()) + parts.size() - 1 <= 4) {
            const char16_t last = opts.back().letter.at(0).unicode();
            opts.back().parts = QStringList{parts.front()};
            for (int k = 1; k < parts.size(); ++k)
                opts.push_back({QString(QChar(static_cast<char16_t>(last + k))), QStringList{parts[k]}});
        }
    }
    for (const Collected& c : opts) {
        QStringList nonempty;
        for (const QString& p : c.parts)
            if (!p.isEmpty()) nonempty << p;
        const QString t = strip(nonempty.join(' '));
        // An option left without text is dropped, and the others keep their letters, so the result
        // can have gaps.
        if (!t.isEmpty()) r.options.push_back({u8(c.letter), u8(t)});
    }
    return r;
}

}  // namespace

std::vector<std::string> detail::prepare_lines(const std::string& q_text) {
    std::vector<std::string> out;
    for (const QString& l : prepare(q(q_text))) out.push_back(u8(l));
    return out;
}

std::string clean_stem(const std::string& q_text) { return u8(stem_of(q(q_text))); }

ParsedQuestion parse_options(const std::string& q_text) { return parse(q(q_text)); }

// The first rule that fits decides, so the answer "对" outranks any options in the text. Title
// words count only within the first 40 code points, where a later mention in the question cannot
// mislead.
std::string detect_type(const std::string& q_text, const std::string& answer) {
    const QString t = q(q_text);
    const QString a = strip(q(answer));
    const QString head = cp_left(t, 40);
    if (head.contains(QString::fromUtf8("判断"))) return TYPE_ORDER[1];
    static const QStringList tf = {"正确", "错误", "对", "错", "√", "×", "T", "F"};
    // The trimmed answer must equal an entry exactly; a longer answer that merely contains "对"
    // does not count.
    if (tf.contains(a)) return TYPE_ORDER[1];
    for (const char* k : {"选择题", "单选题", "多选题"})
        if (head.contains(QString::fromUtf8(k))) return TYPE_ORDER[0];
    if (parse(t).options.size() >= 2) return TYPE_ORDER[0];
    if (head.contains(QString::fromUtf8("填空")) || t.contains("____") || t.contains(QString::fromUtf8("＿＿")))
        return TYPE_ORDER[2];
    if (head.contains(QString::fromUtf8("计算"))) return TYPE_ORDER[4];
    return TYPE_ORDER[3];
}

bool is_valid(const std::string& q_text, const std::string& answer) {
    const QString qs = strip(q(q_text));
    const QString a = strip(q(answer));
    // Blanks do not count towards the minimum of 8 code points.
    int visible = 0;
    for (char32_t c : unicode::to_u32(qs)) visible += !unicode::is_space(c);
    if (visible < 8) return false;
    if (a.isEmpty()) return false;
    // Only the first 80 code points are tried, so a match further down a long answer does not
    // reject it.
    if (FAIL_RE().match(cp_left(a, 80)).hasMatch()) return false;
    const QString low = unicode::lower(qs);
    int ui = 0;
    // Each listed word counts once however often it occurs, and it takes two different ones to
    // reject. The question is lower-cased here, so Latin entries of UI_WORDS must be lower case to
    // be found.
    for (const QString& w : ui_words()) ui += low.contains(w);
    if (ui >= 2) return false;
    if (ONLY_NON_WORD().match(qs).hasMatch()) return false;
    return true;
}

// Cleaning must come first: it works line by line, and normalize removes the line breaks. Option
// lines stay in the cleaned stem, so questions that differ only in their options can have
// different keys.
std::string norm_key(const std::string& q) { return question_text::normalize(clean_stem(q)); }

}  // namespace question_text
