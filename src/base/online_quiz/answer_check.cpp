#include "online_quiz/answer_check.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "unicode/unicode.h"

namespace online_quiz {

namespace {

// Full-width ASCII forms (Ａ, １, ％, ＝ …) as the ASCII they stand for: a
// Chinese input method in full-width mode types them for plain letters and
// digits.
std::u32string fold_wide(std::u32string s) {
    for (char32_t& c : s)
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    return s;
}

std::u32string strip(std::u32string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && unicode::is_space(s[b])) ++b;
    while (e > b && unicode::is_space(s[e - 1])) --e;
    return std::u32string(s.substr(b, e - b));
}

bool dropped(char32_t c) {
    static constexpr std::u32string_view kMarks =
        U"，。、；：？！\u201C\u201D\u2018\u2019（）()[]【】《》,.!?;:'\"`";
    return unicode::is_space(c) || kMarks.find(c) != std::u32string_view::npos;
}

// Steps before the judge words: folded, trimmed, maybe lower-cased, the
// operators rewritten, the marks removed.
std::u32string reduce(const std::string& text, bool lower) {
    std::u32string s = strip(fold_wide(unicode::to_u32(text)));
    if (lower) s = unicode::lower(s);
    std::u32string out;
    for (char32_t c : s) {
        if (c == U'×') c = U'x';
        else if (c == U'÷') c = U'/';
        if (!dropped(c)) out += c;
    }
    return out;
}

// ASCII only: a decimal as Python's float reads it, without inf and nan.
std::optional<double> decimal_of(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    for (std::size_t j = i; j < s.size() && s[j] != 'e' && s[j] != 'E'; ++j) {
        if (s[j] >= '0' && s[j] <= '9') ++digits;
        else if (s[j] != '.') return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    const std::string_view body = s.substr(s[0] == '+' ? 1 : 0);  // from_chars takes no "+"
    double d = 0.0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), d);
    if (error != std::errc() || end != body.data() + body.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// "3/4", "-3/4": whole numbers over a non-zero whole number.
std::optional<double> fraction_of(std::string_view s) {
    const std::size_t slash = s.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view num = s.substr(0, slash), den = s.substr(slash + 1);
    const auto whole = [](std::string_view t, bool sign) {
        if (sign && !t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
        if (t.empty()) return false;
        for (char c : t)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (!whole(num, true) || !whole(den, false)) return std::nullopt;
    const auto n = decimal_of(num), d = decimal_of(den);
    if (!n || !d || *d == 0.0) return std::nullopt;
    const double q = *n / *d;
    return std::isfinite(q) ? std::optional<double>(q) : std::nullopt;
}

std::optional<double> number_of(const std::string& text) {
    std::string s;
    for (char32_t c : strip(fold_wide(unicode::to_u32(text)))) {
        if (c == U' ' || c == 0x3000) continue;
        if (c == U'×') c = U'*';
        else if (c == U'÷') c = U'/';
        if (c > 0x7F) return std::nullopt;  // nothing numeric is left past ASCII
        s += static_cast<char>(c);
    }
    if (!s.empty() && s.back() == '%') {
        const auto d = decimal_of(std::string_view(s).substr(0, s.size() - 1));
        if (!d) return std::nullopt;
        return *d / 100.0;
    }
    if (const auto f = fraction_of(s)) return f;
    return decimal_of(s);
}

// The set of option letters A–H a text consists of (each once, marks
// between them allowed), as bits; upper case only when `upper_only`.
std::optional<unsigned> letter_set(const std::string& text, bool upper_only) {
    const std::u32string s = reduce(text, false);
    if (s.empty()) return std::nullopt;
    unsigned set = 0;
    for (char32_t c : s) {
        unsigned bit = 0;
        if (c >= U'A' && c <= U'H') bit = 1u << (c - U'A');
        else if (!upper_only && c >= U'a' && c <= U'h') bit = 1u << (c - U'a');
        if (bit == 0 || (set & bit)) return std::nullopt;
        set |= bit;
    }
    return set;
}

}  // namespace

std::string judge_value(const std::string& text) {
    static const std::array<std::string_view, 9> kRight = {"对", "正确", "√", "T", "t", "true", "True", "是", "1"};
    static const std::array<std::string_view, 11> kWrong = {"错", "错误", "×",     "x", "X", "F",
                                                            "f",  "false", "False", "否", "0"};
    const std::string t = unicode::strip(text);
    for (auto v : kRight)
        if (t == v) return "对";
    for (auto v : kWrong)
        if (t == v) return "错";
    return {};
}

std::string correct_key(const Question& q) {
    if (q.type == "judge") return judge_value(q.answer);
    const std::u32string a = strip(unicode::to_u32(q.answer));
    if (a.empty()) return {};
    const char32_t c = a.front();
    if (c >= U'A' && c <= U'H') return std::string(1, static_cast<char>(c));
    if (c >= U'a' && c <= U'h') return std::string(1, static_cast<char>(c - U'a' + U'A'));
    return {};
}

std::string norm_answer(const std::string& text) {
    const std::u32string s = reduce(text, true);
    if (s == U"正确" || s == U"对" || s == U"√") return "对";
    if (s == U"错误" || s == U"错" || s == U"x") return "错";  // × became x above
    return unicode::to_utf8(s);
}

bool same_answer(const std::string& reference, const std::string& answer) {
    if (unicode::strip(reference).empty() || unicode::strip(answer).empty()) return false;
    const auto a = number_of(reference), b = number_of(answer);
    // Two numbers are decided as numbers: the reduced texts of 1.5 and 15 agree.
    if (a && b) return std::fabs(*a - *b) < 1e-9;
    const std::string ra = norm_answer(reference), rb = norm_answer(answer);
    if (!ra.empty() && ra == rb) return true;
    // Options of a multiple choice, in the order the student picked them.
    const auto letters = letter_set(reference, true);
    return letters && letters == letter_set(answer, false);
}

}  // namespace online_quiz
