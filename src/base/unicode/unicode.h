#pragma once
// Character-level text rules shared by the question-text functions: white
// space, trimming, lower-casing and regular expressions, all with the
// semantics of Python 3 str and re, which the stored question keys and the
// other devices' data were made with.
//
// Qt is close but not equal: QChar::isSpace misses U+001C..U+001F,
// PCRE's \s takes U+180E and misses U+001C..U+001F, QString::toLower knows
// no final sigma, and QString::fromUtf8/fromUcs4 drop a leading U+FEFF.

#include <QRegularExpression>
#include <QString>

#include <string>
#include <string_view>

namespace unicode {

// Python's str.isspace(): Zs, or bidirectional class WS, B or S.
bool is_space(char32_t c);

// Code points; unpaired surrogates are kept as they are, a leading U+FEFF too.
std::u32string to_u32(const QString& s);
// The same into `out`, reusing its storage (hot loops).
void to_u32(const QString& s, std::u32string& out);
std::u32string to_u32(std::string_view utf8);  // invalid bytes become U+FFFD
QString to_qstring(std::u32string_view s);
QString to_qstring(std::string_view utf8);
std::string to_utf8(std::u32string_view s);
std::string to_utf8(const QString& s);

// str.lower(): full case mapping, with final sigma.
std::u32string lower(std::u32string_view s);
QString lower(const QString& s);

// str.strip() with no arguments.
QString strip(const QString& s);
std::string strip(const std::string& utf8);

// A pattern written for Python's re (str semantics), compiled for
// QRegularExpression with Unicode properties. \s (also inside a class, as in
// [^\s]) becomes Python's white space set; \S outside classes its
// complement. \d and \w already agree with Python under PCRE's UCP.
QRegularExpression regex(std::string_view py_pattern);

}  // namespace unicode
