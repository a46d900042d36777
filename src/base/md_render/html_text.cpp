/*
 * Converts between plain text and HTML one character at a time, and turns paths into file links.
 * Decoding goes through the text once, so what a reference produces is not decoded again. The
 * functions share no changing state.
 */
#include "md_render/html_text.h"

#include <QRegularExpression>

namespace md_render::detail {

QString escape(const QString& s) {
    QString out;
    out.reserve(s.size() + s.size() / 8);
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#x27;"); break;
        default: out += c;
        }
    }
    return out;
}

namespace {

bool decode_one(const QString& ref, QString& out) {
    if (ref.startsWith('#')) {
        bool ok = false;
        const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
        const uint cp = hex ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
        // A number that is malformed, zero, in the surrogate range or above 0x10FFFF is refused,
        // and unescape then copies the reference as written. "#x41" is read as hex and gives "A".
        if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        return true;
    }
    static const struct { const char* name; char16_t ch; } named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
    };
    for (const auto& n : named)
        if (ref == QLatin1String(n.name)) {
            out += QChar(n.ch);
            return true;
        }
    return false;
}

}  // namespace

QString unescape(const QString& s) {
    if (!s.contains('&')) return s;
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            const int semi = s.indexOf(';', i + 1);
            // The limit of 12 keeps a stray & from pairing with a distant semicolon.
            if (semi > i + 1 && semi - i <= 12 && decode_one(s.mid(i + 1, semi - i - 1), out)) {
                // The loop's own step moves past the semicolon, so "&amp;lt;" ends as "&lt;" and
                // not as "<".
                i = semi;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString plain_text(const QString& html) {
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString t = html;
    t.remove(tag);
    // Decoding comes after tag removal; the other way round, an escaped "&lt;b&gt;" would become a
    // tag and vanish.
    return unescape(t);
}

QString file_url(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    if (p.startsWith('/') && !p.startsWith(QLatin1String("//"))) p.remove(0, 1);
    return QStringLiteral("file:///") + p;
}

}  // namespace md_render::detail
