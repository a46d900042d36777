#include "ocr_ai/row_layout.h"

#include <algorithm>
#include <cstdint>

namespace ocr_ai::detail {

namespace {

// Decodes the first code point of a UTF-8 character.
char32_t code_point(const std::string& s) {
    if (s.empty()) return 0;
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return b;
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> n);
    for (int i = 1; i <= n && i < static_cast<int>(s.size()); ++i) c = (c << 6) | (s[i] & 0x3F);
    return c;
}

// Ideographs, kana, hangul, CJK punctuation and full-width forms take a
// whole em; everything else about half of one.
bool full_width(const std::string& ch) {
    const char32_t c = code_point(ch);
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           c >= 0x20000;
}

constexpr double kNarrow = 0.55;  // width of a half-width character, in ems
// Extra room between two characters, in ems, that reads as a blank: wider
// than a word space and the loose set of CJK punctuation, narrower than
// the gap between options laid out side by side.
constexpr double kBlankEms = 0.6;

// Steps are whole numbers, an em a few of them: the mean of the middle
// half is finer than the median, and as deaf to the gaps.
// A blank read as such, or a fill-in line, has no width of its own to go by.
bool spaced(const std::string& ch) { return ch != " " && ch != "____"; }

// Boxes further apart than this many of their heights are read apart.
// Options in columns a quarter of the width apart still go together: read
// alone, short options come out worse (error rate 0.8 % -> 1.1 % at five
// heights, 1.4 % at three on the benchmark's set).
constexpr double kFarApart = 8.0;

double middle_mean(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t from = v.size() / 4, to = v.size() - v.size() / 4;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += v[i];
    return sum / (to - from);
}

}  // namespace

std::vector<double> wide_gaps(const Decoded& d) {
    const size_t n = d.chars.size();
    if (n < 3) return {};
    std::vector<double> full, half;
    for (size_t i = 1; i < n; ++i) {
        if (!spaced(d.chars[i - 1]) || !spaced(d.chars[i])) continue;
        const double step = d.steps[i] - d.steps[i - 1];
        const bool a = full_width(d.chars[i - 1]), b = full_width(d.chars[i]);
        if (a && b) full.push_back(step);
        if (!a && !b) half.push_back(step / kNarrow);
    }
    // The usual distance between two characters of one kind is their
    // pitch: most neighbours in a row stand at it.
    std::vector<double>& kind = full.size() >= half.size() ? full : half;
    if (kind.size() < 2) return {};
    const double em = middle_mean(kind);
    if (em <= 0) return {};
    std::vector<double> out;
    for (size_t i = 1; i < n; ++i) {
        if (!spaced(d.chars[i - 1]) || !spaced(d.chars[i])) continue;
        const double wa = full_width(d.chars[i - 1]) ? 1.0 : kNarrow, wb = full_width(d.chars[i]) ? 1.0 : kNarrow;
        const double room = (d.steps[i] - d.steps[i - 1]) / em - (wa + wb) / 2;
        if (room > kBlankEms) out.push_back((d.steps[i] + d.steps[i - 1]) / 2.0);
    }
    return out;
}

Decoded keep_underlines(const Decoded& d, const std::vector<StepSpan>& underlines) {
    static const std::vector<std::string> marks = {"_", "-", "—", "–", "－", "一", "~", "…", "﹍", "＿"};
    Decoded out;
    out.score = d.score;
    size_t u = 0;
    bool put_this = false;  // the blank of underline u is in `out`
    const auto put = [&](const std::string& ch, int step) {
        out.chars.push_back(ch);
        out.steps.push_back(step);
    };
    const auto blank_once = [&] {
        if (!put_this) put("____", static_cast<int>(underlines[u].from));
        put_this = true;
    };
    for (size_t i = 0; i <= d.chars.size(); ++i) {
        const int step = i < d.chars.size() ? d.steps[i] : INT32_MAX;
        // A character is read about a step either side of where it stands.
        while (u < underlines.size() && underlines[u].to + 1 < step) {
            blank_once();
            ++u;
            put_this = false;
        }
        if (i == d.chars.size()) break;
        if (u < underlines.size() && step >= underlines[u].from - 1) {
            blank_once();
            const bool mark = std::find(marks.begin(), marks.end(), d.chars[i]) != marks.end();
            const bool inside = step >= underlines[u].from && step <= underlines[u].to;
            if (mark || (inside && d.chars[i] == " ")) continue;  // read into the blank
        }
        put(d.chars[i], step);
    }
    return out;
}

std::string tidy_blanks(const std::string& text) {
    // An underline blank comes back as a mix like "__- -__", "_---- -" or
    // "----_".
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '_' && text[i] != '-') {
            out += text[i++];
            continue;
        }
        size_t end = i + 1, marks = 1;
        bool underscore = text[i] == '_';
        for (size_t j = i + 1; j < text.size() && (text[j] == '_' || text[j] == '-' || text[j] == ' '); ++j) {
            if (text[j] != ' ') {
                end = j + 1;
                ++marks;
                underscore = underscore || text[j] == '_';
            }
        }
        out += marks >= 2 && underscore ? std::string("____") : text.substr(i, end - i);
        i = end;
    }
    return out;
}

std::string join_at_gaps(const Decoded& d, std::vector<double> gaps) {
    std::sort(gaps.begin(), gaps.end());
    std::string out;
    size_t g = 0;
    for (size_t i = 0; i < d.chars.size(); ++i) {
        bool gap = false;
        while (g < gaps.size() && gaps[g] < d.steps[i]) {
            gap = i > 0;
            ++g;
        }
        if (gap && spaced(d.chars[i]) && spaced(d.chars[i - 1])) out += ' ';
        out += d.chars[i];
    }
    // A blank read at either end of the row (a space or an ideographic
    // one) is no part of its text.
    static const std::string wide_space = "\u3000";
    size_t from = 0, to = out.size();
    for (bool trimmed = true; trimmed && from < to;) {
        trimmed = false;
        if (out[from] == ' ') ++from, trimmed = true;
        else if (out.compare(from, wide_space.size(), wide_space) == 0) from += wide_space.size(), trimmed = true;
        if (from < to && out[to - 1] == ' ') --to, trimmed = true;
        else if (to - from >= wide_space.size() && out.compare(to - wide_space.size(), wide_space.size(), wide_space) == 0)
            to -= wide_space.size(), trimmed = true;
    }
    return out.substr(from, to - from);
}

std::vector<std::vector<Box>> split_far_apart(const std::vector<Box>& row) {
    std::vector<std::vector<Box>> pieces;
    int end = 0;
    for (const Box& b : row) {
        const int height = pieces.empty() ? b.h : std::max(b.h, pieces.back().back().h);
        if (pieces.empty() || b.x - end > kFarApart * height) pieces.emplace_back();
        pieces.back().push_back(b);
        end = std::max(end, b.x + b.w);
    }
    return pieces;
}

std::vector<std::vector<Box>> group_rows(std::vector<Box> boxes) {
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return 2 * a.y + a.h < 2 * b.y + b.h; });
    struct Row {
        std::vector<Box> boxes;
        double top, bottom;  // mean edges of its boxes
    };
    std::vector<Row> rows;
    for (const Box& b : boxes) {
        Row* best = nullptr;
        double best_overlap = 0;
        for (Row& r : rows) {
            const double overlap = std::min<double>(b.y + b.h, r.bottom) - std::max<double>(b.y, r.top);
            // Same row when they share most of the lower one's height.
            if (overlap > 0.5 * std::min<double>(b.h, r.bottom - r.top) && overlap > best_overlap) {
                best = &r;
                best_overlap = overlap;
            }
        }
        if (!best) {
            rows.push_back({{b}, double(b.y), double(b.y + b.h)});
            continue;
        }
        const double n = static_cast<double>(best->boxes.size());
        best->top = (best->top * n + b.y) / (n + 1);
        best->bottom = (best->bottom * n + b.y + b.h) / (n + 1);
        best->boxes.push_back(b);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top + a.bottom < b.top + b.bottom; });
    std::vector<std::vector<Box>> out;
    for (auto& r : rows) {
        std::sort(r.boxes.begin(), r.boxes.end(), [](const Box& a, const Box& b) { return a.x < b.x; });
        out.push_back(std::move(r.boxes));
    }
    return out;
}

}  // namespace ocr_ai::detail
