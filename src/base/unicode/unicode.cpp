/*
 * Converts text between UTF-8 bytes, UTF-16 QString and UTF-32, and builds trimming, lower-casing
 * and pattern translation on those conversions. UTF-32 is the working form: the QString overload
 * of lower decodes, works on code points and encodes again. Broken UTF-8 turns into U+FFFD on
 * decoding. Unpaired surrogates survive the trip between QString and UTF-32 but become U+FFFD in
 * to_utf8, so a round trip through bytes can change such text.
 */
#include "unicode/unicode.h"

#include <QChar>

namespace unicode {

namespace {

// Python's white space as the body of a character class.
constexpr const char* SPACE_BODY =
    "\\t\\n\\x0B\\f\\r\\x1C-\\x20\\x85\\xA0\\x{1680}\\x{2000}-\\x{200A}"
    "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// Both bounds of a range are inclusive, and the linear scan does not need a sorted table.
bool in_ranges(char32_t c, const char32_t (*r)[2], std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
        if (c >= r[k][0] && c <= r[k][1]) return true;
    return false;
}

// Unicode Cased, for the characters that are not also Case_Ignorable (the
// only ones final sigma looks at): Ll, Lu, Lt and Other_Lowercase /
// Other_Uppercase outside Lm and Mn.
bool is_cased(char32_t c) {
    // General category alone would miss these: the Roman numeral U+2160, for instance, is a letter
    // number and not an upper-case letter.
    static const char32_t extra[][2] = {{0xAA, 0xAA},       {0xBA, 0xBA},       {0x2160, 0x217F},
                                        {0x24B6, 0x24E9},   {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
                                        {0x1F170, 0x1F189}};
    switch (QChar::category(static_cast<uint>(c))) {
    case QChar::Letter_Lowercase:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase: return true;
    default: return in_ranges(c, extra, sizeof extra / sizeof extra[0]);
    }
}

// Unicode Case_Ignorable: Mn, Me, Cf, Lm, Sk and the word-break MidLetter,
// MidNumLet and Single_Quote characters.
bool is_case_ignorable(char32_t c) {
    switch (QChar::category(static_cast<uint>(c))) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier: return true;
    default: break;
    }
    // These are punctuation by category, so the switch above cannot catch them and they are listed
    // singly.
    switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xB7: case 0x387: case 0x55F: case 0x5F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52:
    case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A: return true;
    default: return false;
    }
}

// Capital sigma becomes final sigma after a cased letter that is not
// followed by one (case-ignorable characters in between are skipped).
bool final_sigma(std::u32string_view s, std::size_t i) {
    // Both scans read the original text. In "ΟΔΟΣ" with i = 3, the letter before is cased and
    // nothing follows, so the sigma is final; in "ΣΟ" with i = 0 nothing precedes it, so it is
    // not.
    std::size_t j = i;
    while (j > 0 && is_case_ignorable(s[j - 1])) --j;
    // The test for j == 0 comes first because s[j - 1] would otherwise read before the start. A
    // sigma standing alone therefore keeps its ordinary form.
    if (j == 0 || !is_cased(s[j - 1])) return false;
    j = i + 1;
    while (j < s.size() && is_case_ignorable(s[j])) ++j;
    return j == s.size() || !is_cased(s[j]);
}

void append_utf16(QString& out, char32_t c) {
    // Characters above U+FFFF need two units: U+1F600 is written as D83D DE00.
    if (c > 0xFFFF && c <= 0x10FFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        // An unpaired surrogate passes through unchanged, which lets to_u32 and to_qstring restore
        // a malformed QString exactly. Values beyond the Unicode range have no UTF-16 form and are
        // replaced.
        out.append(QChar(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c)));
    }
}

}  // namespace

bool is_space(char32_t c) {
    // Splits off the low range first, so ordinary ASCII text is settled in one or two comparisons.
    // The controls 0x0E to 0x1B are not white space, while 0x1C to 0x1F are.
    if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void to_u32(const QString& s, std::u32string& out) {
    out.clear();
    // The count of UTF-16 units is an upper bound for the count of code points, so the loop never
    // has to reallocate.
    out.reserve(static_cast<std::size_t>(s.size()));
    const QChar* d = s.constData();
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        const char16_t u = d[i].unicode();
        // The bounds test must come before d[i + 1] is read. A high surrogate at the end, or one
        // without a low surrogate after it, takes the else branch and is kept as a single element.
        if (QChar::isHighSurrogate(u) && i + 1 < n && d[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(u, d[i + 1].unicode()));
            // Steps over the low surrogate, which the pair has already used up.
            ++i;
        } else {
            out.push_back(u);
        }
    }
}

std::u32string to_u32(const QString& s) {
    std::u32string out;
    to_u32(s, out);
    return out;
}

// Decodes by lead byte: it fixes the length, the first payload bits and the range allowed for the
// second byte. Each step consumes at least one byte, so malformed input cannot stall the loop.
std::u32string to_u32(std::string_view b) {
    std::u32string out;
    out.reserve(b.size());
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // Continuation bytes in lead position, C0, C1 and F5 to FF match no branch and leave len
        // at 0, which costs one byte and yields one U+FFFD.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3; cp = c & 0x0F;
            // The narrower second-byte ranges refuse overlong forms after E0 and F0, surrogates
            // after ED and values above U+10FFFF after F4. Without them the loop would accept
            // several spellings of one character.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4; cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Replace the maximal valid prefix of a broken sequence by one U+FFFD.
        std::size_t k = 1;
        bool ok = true;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        for (; k < static_cast<std::size_t>(len); ++k) {
            if (i + k >= n) { ok = false; break; }
            const unsigned char t = static_cast<unsigned char>(b[i + k]);
            const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (t < l || t > h) { ok = false; break; }
            cp = (cp << 6) | (t & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // k equals len after success and otherwise counts just the bytes that fitted. For E2 82 41
        // it stops at 2, so one U+FFFD is written and the 41 is decoded afresh as "A".
        i += k;
    }
    return out;
}

QString to_qstring(std::u32string_view s) {
    QString out;
    out.reserve(static_cast<int>(s.size()));
    for (char32_t c : s) append_utf16(out, c);
    return out;
}

QString to_qstring(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    // ASCII bytes mean the same in Latin-1, so this shortcut skips the UTF-32 step. Other text
    // goes through to_u32, which keeps a leading U+FEFF.
    if (ascii) return QString::fromLatin1(utf8.data(), static_cast<int>(utf8.size()));
    return to_qstring(to_u32(utf8));
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    // Three bytes cover a character up to U+FFFF; text with many four-byte characters may still
    // make the string grow.
    out.reserve(s.size() * 3);
    for (char32_t c : s) {
        // Surrogates have no valid UTF-8 form, so replacing them first keeps the output
        // well-formed. U+FFFD itself then takes the three-byte branch.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string to_utf8(const QString& s) { return to_utf8(to_u32(s)); }

// Cuts the text at capital sigmas, since their lower form depends on the neighbours. The runs
// between them go through flush, and the output may be longer than the input.
std::u32string lower(std::u32string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t seg = 0;  // start of the run not yet lowered
    auto flush = [&](std::size_t end) {
        // Nothing is pending between two adjacent sigmas, or after one that ends the text.
        if (end <= seg) return;
        const std::u32string_view part = s.substr(seg, end - seg);
        bool ascii = true;
        for (char32_t c : part)
            if (c >= 0x80) { ascii = false; break; }
        if (ascii) {
            for (char32_t c : part) out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else {
            // QString::toLower applies the full (multi-character) mappings.
            out += to_u32(to_qstring(part).toLower());
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0x3A3) continue;
        flush(i);
        // The whole text is passed and not the current run, because the deciding letters lie on
        // both sides of the cut.
        out.push_back(final_sigma(s, i) ? 0x3C2 : 0x3C3);
        seg = i + 1;
    }
    flush(s.size());
    return out;
}

QString lower(const QString& s) { return to_qstring(lower(to_u32(s))); }

// Testing single UTF-16 units is enough: is_space accepts nothing above U+FFFF and no surrogate,
// so a pair is never split. For blank text b meets e and the result is empty.
QString strip(const QString& s) {
    int b = 0, e = s.size();
    while (b < e && is_space(s.at(b).unicode())) ++b;
    while (e > b && is_space(s.at(e - 1).unicode())) --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

std::string strip(const std::string& utf8) { return to_utf8(strip(to_qstring(utf8))); }

// Copies the pattern while tracking whether it is inside a character class, and rewrites just the
// white space escapes. A syntax error is not reported here; it shows in isValid() of the returned
// object.
QRegularExpression regex(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 64);
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        // An escape is consumed as a pair, so "\[" does not open a class and the "s" in "\\s" is
        // not taken for white space. A lone backslash at the end falls through and is copied.
        if (c == '\\' && i + 1 < p.size()) {
            const char d = p[++i];
            // Inside a class the bare body is spliced in, since another pair of brackets would
            // change the meaning: [^\s] becomes [^ plus the body plus ].
            if (d == 's') {
                if (in_class) out += SPACE_BODY;
                else out += std::string("[") + SPACE_BODY + "]";
            } else if (d == 'S' && !in_class) {
                out += std::string("[^") + SPACE_BODY + "]";
            } else {
                out += c;
                out += d;
            }
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A "]" right after "[" or "[^" is a literal member.
            if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
            // In "[]a]" the first "]" is copied here, so the class stays open until the second.
            // Otherwise in_class would end early and a later \s would be expanded wrongly.
            if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
            continue;
        }
        if (in_class && c == ']') in_class = false;
        out += c;
    }
    QRegularExpression re(QString::fromUtf8(out.data(), static_cast<int>(out.size())),
                          QRegularExpression::UseUnicodePropertiesOption);
    // Compiles now, so the first match does not bear that cost.
    re.optimize();
    return re;
}

}  // namespace unicode
