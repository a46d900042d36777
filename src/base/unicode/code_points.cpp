/*
 * Counts and cuts strings by code point, although QString indexes UTF-16 units: a surrogate pair
 * counts as one, and so does a lone surrogate.
 */
#include "unicode/code_points.h"

namespace unicode {

namespace {

// UTF-16 index of code point `cp` (s.size() when past the end).
int unit_index(const QString& s, int cp) {
    // For "a", a surrogate pair and "b", cp 2 gives 1 + 2 = 3.
    int i = 0;
    for (int seen = 0; i < s.size() && seen < cp; ++seen)
        i += (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
    return i;
}

}  // namespace

int cp_len(const QString& s) {
    int n = 0;
    for (int i = 0; i < s.size(); ++i, ++n)
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
    return n;
}

QString cp_left(const QString& s, int n) { return n <= 0 ? QString() : s.left(unit_index(s, n)); }

QString cp_mid(const QString& s, int pos, int n) {
    const int from = unit_index(s, std::max(pos, 0));
    if (n < 0) return s.mid(from);
    return s.mid(from, unit_index(s.mid(from), n));
}

}  // namespace unicode
