#include "online_quiz/online_quiz.h"

#include <QRegularExpression>

#include "unicode/unicode.h"

namespace online_quiz {

namespace {

bool is_code(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{5,12}$"));
    return re.match(s).hasMatch();
}

}  // namespace

QString code_from(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};

    // In a link: after "/s/" or in a "code" query parameter; 12 at most.
    static const QRegularExpression in_link(QStringLiteral("(?:/s/|[?&]code=)([A-Za-z0-9]{5,12})"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const auto m = in_link.match(t); m.hasMatch()) return m.captured(1).toLower();

    static const QString scheme = QStringLiteral("solvara://");
    if (t.startsWith(scheme, Qt::CaseInsensitive)) {
        QString rest = t.mid(scheme.size());
        while (rest.startsWith('/')) rest.remove(0, 1);
        while (rest.endsWith('/')) rest.chop(1);
        rest = rest.section('?', 0, 0).section('#', 0, 0);
        if (rest.startsWith(QLatin1String("s/"))) rest.remove(0, 2);
        return is_code(rest) ? rest.toLower() : QString();
    }
    return is_code(t) ? t.toLower() : QString();
}

InlineOptions parse_options_inline(const QString& text) {
    // The look-behind keeps the blank before a letter free, so an option left
    // empty ("A．  B．乙") does not swallow the next one.
    static const QRegularExpression place = unicode::regex(R"((?:^|(?<=\s))([A-H])\s*[．.、)）:：]\s*)");
    struct Place {
        int start, end;
        QString letter;
    };
    std::vector<Place> places;
    for (auto it = place.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        places.push_back({m.capturedStart(), m.capturedEnd(), m.captured(1)});
    }
    if (places.size() < 2) return {};
    InlineOptions out;
    out.stem = unicode::strip(text.left(places.front().start));
    for (size_t i = 0; i < places.size(); ++i) {
        const int end = i + 1 < places.size() ? places[i + 1].start : text.size();
        out.options.emplace_back(places[i].letter, unicode::strip(text.mid(places[i].end, end - places[i].end)));
    }
    return out;
}

}  // namespace online_quiz
