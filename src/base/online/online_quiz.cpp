/*
 * Finds a paper code in pasted text by trying a link pattern first, then the app's own scheme,
 * then the whole text as a bare code, and returns it in lower case.
 */
#include "online/online_quiz.h"

#include <QRegularExpression>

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
    // Searched anywhere in the text, so it also catches a scheme link containing "/s/" before the
    // branch below sees it.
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

}  // namespace online_quiz
