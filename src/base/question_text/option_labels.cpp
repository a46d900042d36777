/*
 * Finds option labels by regular expression, notes each one as a Place and cuts the text at those
 * places. split_at_labels picks one of two searches: side_by_side goes line by line and accepts
 * only a run of letters from A laid out like a grid, while spaced takes the matches of the whole
 * text as they come. Both finish in cut, which reads the first place and so must not get an empty
 * list.
 */
#include "question_text/option_labels.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

#include "unicode/unicode.h"

namespace question_text {

namespace {

using unicode::strip;

const QRegularExpression& side_label() {
    static const QRegularExpression re = unicode::regex(patterns::SIDE_LABEL);
    return re;
}

const QRegularExpression& spaced_label() {
    static const QRegularExpression re = unicode::regex(patterns::SPACED_LABEL);
    return re;
}

const QRegularExpression& line_break() {
    static const QRegularExpression re = unicode::regex(R"(\s*\n\s*)");
    return re;
}

// A label in the text: [start, end) in UTF-16 units, the end past the blanks
// after its mark.
struct Place {
    int start = 0, end = 0;
    QChar letter;
    int line = 0;
    bool opens_line = false;  // only blanks before it on its line
};

// In "A．0个   B．1个" the places are [0, 2) and [7, 9), so A gets the text from 2 up to 7, trimmed to
// "0个".
ParsedQuestion cut(const QString& text, const std::vector<Place>& places, bool fold_lines) {
    ParsedQuestion r;
    r.stem = unicode::to_utf8(strip(text.left(places.front().start)));
    for (std::size_t k = 0; k < places.size(); ++k) {
        const int end = k + 1 < places.size() ? places[k + 1].start : text.size();
        QString t = text.mid(places[k].end, end - places[k].end);
        // After laid_out, only the last option can still hold a line break between its words; the
        // breaks of the others stand right before the next label and are trimmed.
        if (fold_lines) t.replace(line_break(), QStringLiteral(" "));
        const std::string letter(1, static_cast<char>(places[k].letter.unicode()));
        r.options.push_back({letter, unicode::to_utf8(strip(t))});
    }
    return r;
}

std::vector<Place> side_by_side_places(const QString& text) {
    std::vector<Place> all;
    int from = 0;
    for (int line = 0; from <= text.size(); ++line) {
        int to = text.indexOf(QChar('\n'), from);
        if (to < 0) to = text.size();
        const QString l = text.mid(from, to - from);
        for (auto it = side_label().globalMatch(l); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QChar letter;
            // A group that took no part has the start -1, so the loop stops at the one that
            // matched.
            for (int g = 1; g <= 3 && letter.isNull(); ++g)
                if (m.capturedStart(g) >= 0) letter = m.captured(g).at(0);
            // The match counts from the start of its line; adding `from` turns it into an offset
            // in the whole text, which cut needs.
            all.push_back({from + m.capturedStart(), from + m.capturedEnd(), letter, line,
                           strip(l.left(m.capturedStart())).isEmpty()});
        }
        from = to + 1;
    }
    return all;
}

// Lines after the first label's line, up to the last label's line, each
// begin with a label of the run: what a grid of options looks like, and
// what a label that merely occurs in running text does not.
bool laid_out(const std::vector<Place>& all, std::size_t first, std::size_t last) {
    std::size_t k = first;
    for (int line = all[first].line + 1; line <= all[last].line; ++line) {
        while (k <= last && all[k].line < line) ++k;
        if (k > last || all[k].line != line || !all[k].opens_line) return false;
    }
    return true;
}

ParsedQuestion side_by_side(const QString& text) {
    const std::vector<Place> all = side_by_side_places(text);
    ParsedQuestion best;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].letter != QChar('A')) continue;
        std::size_t j = i + 1;
        while (j < all.size() && all[j].letter.unicode() == all[j - 1].letter.unicode() + 1) ++j;
        // Comparing with < lets a later run of equal length through to replace the earlier one.
        if (j - i < 2 || j - i < best.options.size() || !laid_out(all, i, j - 1)) continue;
        const std::vector<Place> run(all.begin() + static_cast<std::ptrdiff_t>(i),
                                     all.begin() + static_cast<std::ptrdiff_t>(j));
        ParsedQuestion split = cut(text, run, true);
        bool filled = true;
        for (const Option& o : split.options) filled = filled && !o.text.empty();
        // A run with an empty option is passed over, and the best one found before it stays.
        if (filled) best = std::move(split);
    }
    return best;
}

ParsedQuestion spaced(const QString& text) {
    std::vector<Place> places;
    for (auto it = spaced_label().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The line fields keep their defaults, since cut does not read them.
        places.push_back({m.capturedStart(), m.capturedEnd(), m.captured(1).at(0)});
    }
    if (places.size() < 2) return {};
    return cut(text, places, false);
}

}  // namespace

ParsedQuestion split_at_labels(const std::string& text, Labels labels) {
    const QString t = unicode::to_qstring(text);
    return labels == Labels::side_by_side ? side_by_side(t) : spaced(t);
}

}  // namespace question_text
