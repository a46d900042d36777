/*
 * Turns raw title bytes into bounded, valid UTF-8 in three passes: decode the whole input into
 * code points, trim and cut that array by index, then encode the range that is left. Because the
 * trim and the cut work on code points, neither can split a multi-byte character. The decoder
 * advances the caller's index itself, which is why the decoding loop has no increment of its own.
 */
#include "common/title_text.h"

#include <vector>

namespace platform::common {

namespace {

// Decodes one code point at s[i]; advances i. Invalid or overlong sequences,
// surrogates and values past U+10FFFF yield U+FFFD and consume one byte.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the string loses only its lead byte here; the rest is
    // decoded afresh. A trailing E4 BD gives two U+FFFD.
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` catches overlong forms: C0 AF decodes to 0x2F, below 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string clean_title(const std::string& raw, std::size_t max_chars) {
    std::vector<char32_t> cps;
    cps.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) cps.push_back(next_code_point(raw, i));
    std::size_t begin = 0, end = cps.size();
    while (begin < end && is_space(cps[begin])) ++begin;
    while (end > begin && is_space(cps[end - 1])) --end;
    // Comparing lengths keeps a huge `max_chars` from overflowing `begin + max_chars`. Trimming
    // came first, so leading spaces do not use up the limit.
    if (end - begin > max_chars) end = begin + max_chars;
    std::string out;
    // Only a first guess: an invalid byte grows into the three bytes of U+FFFD.
    out.reserve(raw.size());
    for (std::size_t k = begin; k < end; ++k) append_utf8(out, cps[k]);
    return out;
}

}  // namespace platform::common
