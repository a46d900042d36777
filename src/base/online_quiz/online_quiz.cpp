#include "online_quiz/online_quiz.h"

#include <QRegularExpression>

#include "question_text/option_labels.h"
#include "unicode/unicode.h"

namespace online_quiz {

namespace {

// The whole text: "$" alone would also match before a final line feed.
bool is_code(const QString& s) {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{5,12}")));
    return re.match(s).hasMatch();
}

}  // namespace

QString code_from(const QString& text) {
    const QString t = unicode::strip(text);  // the white space of the rest of the program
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
    const question_text::ParsedQuestion split =
        question_text::split_at_labels(unicode::to_utf8(text), question_text::Labels::spaced);
    InlineOptions out;
    out.stem = unicode::to_qstring(split.stem);
    for (const auto& o : split.options)
        out.options.emplace_back(unicode::to_qstring(o.letter), unicode::to_qstring(o.text));
    return out;
}

}  // namespace online_quiz
