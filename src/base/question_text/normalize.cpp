/*
 * Builds the comparison key of a text in a fixed order: NFKC folding, then dropping white space
 * and punctuation, then lower-casing, so "Ａ． 1+1=？" becomes "a1+1=".
 */
#include "question_text/normalize.h"

#include <QString>

#include "unicode/unicode.h"

namespace question_text {

namespace {

// The punctuation set of the key. NFKC runs first, so full-width forms of
// ASCII punctuation arrive here as ASCII.
bool is_key_punct(char32_t c) {
    if (c < 0x80) {
        switch (c) {
        case '[': case ']': case '{': case '}': case '<': case '>': case ',': case '.': case ';':
        case ':': case '?': case '!': case '\'': case '"': case '(': case ')': case '-': case '_':
        case '~': case '|': case '/': case '\\': case '`': return true;
        default: return false;
        }
    }
    switch (c) {
    case 0x00B7:                              // ·
    case 0x2014:                              // —
    case 0xFF0C: case 0x3002: case 0x3001:    // ，。、
    case 0xFF1B: case 0xFF1A: case 0xFF1F:    // ；：？
    case 0xFF01:                              // ！
    case 0x201C: case 0x201D: case 0x2018: case 0x2019:  // “”‘’
    case 0xFF08: case 0xFF09:                 // （）
    case 0x300A: case 0x300B: case 0x3008: case 0x3009:  // 《》〈〉
    case 0x3010: case 0x3011: return true;    // 【】
    default: return false;
    }
}

}  // namespace

std::string normalize(const std::string& text) {
    if (text.empty()) return {};
    // Only a byte of 0x80 or more, part of a multi-byte UTF-8 character, calls for the trip
    // through QString.
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
    std::u32string s;
    if (ascii) {
        s.assign(text.begin(), text.end());  // ASCII is already NFKC
    } else {
        s = unicode::to_u32(unicode::to_qstring(text).normalized(QString::NormalizationForm_KC));
    }
    std::u32string kept;
    kept.reserve(s.size());
    // Signs outside the set, such as + and =, stay in the key; a text of blanks and punctuation
    // alone ends as "".
    for (char32_t c : s)
        if (!unicode::is_space(c) && !is_key_punct(c)) kept.push_back(c);
    // Lower-casing comes last and takes the whole string, because a final sigma depends on its
    // neighbours: done before the blanks go, it could give another key.
    return unicode::to_utf8(unicode::lower(kept));
}

}  // namespace question_text
