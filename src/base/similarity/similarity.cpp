#include "similarity/similarity.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "unicode/unicode.h"

namespace similarity {

namespace {

// Buffers reused across calls on one thread.
//
// difflib indexes b (b2j) and walks a. Only b's characters that occur in a
// can ever match, so the index here is built over a's alphabet instead:
// a's characters get dense ids (a small open-addressing table behind a bit
// filter), kept while the same a comes again, as in a lookup over many
// candidates. b's positions are chained per id, last first, which is the
// descending order the row update below wants. The j2len rows of
// find_longest_match live in one array whose entries carry the row they
// belong to, so nothing is cleared between rows or calls. For an a of at
// most 64 characters the rows worth visiting are a bit mask, and when b is
// that short too, each row's matches are a bit mask as well.
struct Work {
    // index of a
    std::u32string a;                // the a the index was built for
    bool a_valid = false;
    std::vector<char32_t> key;       // code point -> id: open addressing, at most a quarter full
    std::vector<int> key_id;         // -1 marks a free slot
    unsigned bits = 0;
    std::vector<int> aid;            // id of a[i]
    int ids = 0;
    std::uint64_t filter[16] = {};   // bit (c & 1023) set for each c of a; turns most of b away
    std::vector<std::uint64_t> at;   // short a: positions of id k as a bit mask
    std::vector<std::uint64_t> in_b; // short a and b: positions of id k in b as a bit mask

    // b by a's ids
    std::vector<int> head;   // last position of id k in b
    std::vector<int> next;   // the previous position with the same id, -1 at the first
    std::vector<int> count;  // occurrences of id k in b (long b only)
    std::uint64_t rowmask = 0;  // short a: the i whose a[i] may start a match
    std::vector<int> rows;      // long a: the same, ascending

    std::vector<std::uint64_t> j2len;  // [j + 1] = (row << 32) | length ending at b[j]
    std::uint32_t row = 1;

    struct Range { int alo, ahi, blo, bhi; };
    std::vector<Range> queue;

    std::u32string qa, qb;  // for the QString overload
};

Work& work() {
    thread_local Work w;
    return w;
}

inline unsigned slot_of(char32_t c, unsigned bits) {
    return static_cast<unsigned>((static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> (32 - bits));
}

inline int id_of(const Work& w, char32_t c) {
    if (!((w.filter[(c >> 6) & 15] >> (c & 63)) & 1)) return -1;
    const unsigned mask = (1u << w.bits) - 1;
    for (unsigned s = slot_of(c, w.bits);; s = (s + 1) & mask) {
        if (w.key_id[s] < 0) return -1;
        if (w.key[s] == c) return w.key_id[s];
    }
}

void index_a(Work& w, std::u32string_view a) {
    if (w.a_valid && w.a.size() == a.size() &&
        std::memcmp(w.a.data(), a.data(), a.size() * sizeof(char32_t)) == 0)
        return;
    w.a.assign(a.data(), a.size());
    w.a_valid = true;

    unsigned bits = 6;
    while ((std::size_t{1} << bits) < 4 * a.size()) ++bits;
    w.bits = bits;
    const std::size_t size = std::size_t{1} << bits;
    if (w.key.size() < size) {
        w.key.resize(size);
        w.key_id.resize(size);
    }
    std::fill(w.key_id.begin(), w.key_id.begin() + static_cast<std::ptrdiff_t>(size), -1);
    std::fill(std::begin(w.filter), std::end(w.filter), 0);
    w.aid.resize(a.size());
    const unsigned mask = static_cast<unsigned>(size - 1);
    int ids = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char32_t c = a[i];
        w.filter[(c >> 6) & 15] |= std::uint64_t{1} << (c & 63);
        unsigned s = slot_of(c, bits);
        while (w.key_id[s] >= 0 && w.key[s] != c) s = (s + 1) & mask;
        if (w.key_id[s] < 0) {
            w.key[s] = c;
            w.key_id[s] = ids++;
        }
        w.aid[i] = w.key_id[s];
    }
    w.ids = ids;
    if (a.size() <= 64) {
        w.at.assign(static_cast<std::size_t>(ids), 0);
        for (std::size_t i = 0; i < a.size(); ++i) w.at[w.aid[i]] |= std::uint64_t{1} << i;
    }
    if (w.head.size() < static_cast<std::size_t>(ids)) w.head.resize(static_cast<std::size_t>(ids));
    if (w.in_b.size() < static_cast<std::size_t>(ids)) w.in_b.resize(static_cast<std::size_t>(ids));
}

struct Match { int i, j, k; };

inline std::uint64_t bits_below(int n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// A found match grown over equal neighbours on both sides, popular
// characters included, within the ranges.
Match extended(Match m, std::u32string_view a, std::u32string_view b, int alo, int ahi, int blo, int bhi) {
    while (m.i > alo && m.j > blo && a[m.i - 1] == b[m.j - 1]) {
        --m.i;
        --m.j;
        ++m.k;
    }
    while (m.i + m.k < ahi && m.j + m.k < bhi && a[m.i + m.k] == b[m.j + m.k]) ++m.k;
    return m;
}

Match find_longest_match(Work& w, std::u32string_view a, std::u32string_view b, int alo, int ahi, int blo,
                         int bhi) {
    int besti = alo, bestj = blo, best = 0;
    const int rows = ahi - alo;
    if (w.row > 0xF0000000u - static_cast<std::uint32_t>(rows)) {
        std::fill(w.j2len.begin(), w.j2len.end(), 0);
        w.row = 1;
    }
    const std::uint32_t base = w.row;
    w.row += static_cast<std::uint32_t>(rows) + 2;
    std::uint64_t* j2len = w.j2len.data();
    const int* head = w.head.data();
    const int* next = w.next.data();
    const int* aid = w.aid.data();

    auto visit = [&](int i) {
        const std::uint32_t r = base + static_cast<std::uint32_t>(i - alo) + 1;
        const std::uint64_t prev = static_cast<std::uint64_t>(r - 1) << 32;
        const std::uint64_t cur = static_cast<std::uint64_t>(r) << 32;
        int j = head[aid[i]];
        while (j >= bhi) j = next[j];
        // Descending j: the entry for j - 1 is read before this row
        // overwrites it. Ties are settled by start in a, then in b, as
        // difflib's ascending scan does.
        for (; j >= blo; j = next[j]) {
            const std::uint64_t ent = j2len[j];
            const int k = ((ent & 0xFFFFFFFF00000000ull) == prev ? static_cast<int>(ent & 0xFFFFFFFFu) : 0) + 1;
            j2len[j + 1] = cur | static_cast<std::uint32_t>(k);
            if (k > best || (k == best && i - k + 1 == besti && j - k + 1 < bestj)) {
                besti = i - k + 1;
                bestj = j - k + 1;
                best = k;
            }
        }
    };
    // Rows whose character never occurs in b (or is popular) add nothing.
    if (a.size() <= 64) {
        for (std::uint64_t m = w.rowmask & bits_below(ahi) & ~bits_below(alo); m; m &= m - 1)
            visit(__builtin_ctzll(m));
    } else {
        for (auto it = std::lower_bound(w.rows.begin(), w.rows.end(), alo); it != w.rows.end() && *it < ahi; ++it)
            visit(*it);
    }
    return extended({besti, bestj, best}, a, b, alo, ahi, blo, bhi);
}

// The same search when a and b both have at most 64 characters: a row's
// matches in b are one mask, and whether b[j - 1] matched in the previous row
// is one bit of that row's mask, so lengths need no row stamps.
Match find_longest_match_short(const Work& w, std::u32string_view a, std::u32string_view b, int alo, int ahi,
                               int blo, int bhi) {
    int besti = alo, bestj = blo, best = 0;
    const std::uint64_t in_range = bits_below(bhi) & ~bits_below(blo);
    // run lengths ending at b[j]: this row and the previous one, valid
    // where the row's mask has the bit
    int len_a[64], len_b[64];
    int* len = len_a;
    int* len_prev = len_b;
    std::uint64_t prev = 0;
    int prev_i = -2;
    for (std::uint64_t rows = w.rowmask & bits_below(ahi) & ~bits_below(alo); rows; rows &= rows - 1) {
        const int i = __builtin_ctzll(rows);
        if (i != prev_i + 1) prev = 0;
        const std::uint64_t cur = w.in_b[w.aid[i]] & in_range;
        const std::uint64_t before = prev << 1;  // bit j: b[j - 1] matched a[i - 1]
        // Ascending i and j with a strict "longer": difflib's tie-break.
        for (std::uint64_t m = cur; m; m &= m - 1) {
            const int j = __builtin_ctzll(m);
            const int k = ((before >> j) & 1) ? len_prev[j - 1] + 1 : 1;
            len[j] = k;
            if (k > best) {
                besti = i - k + 1;
                bestj = j - k + 1;
                best = k;
            }
        }
        std::swap(len, len_prev);
        prev = cur;
        prev_i = i;
    }
    return extended({besti, bestj, best}, a, b, alo, ahi, blo, bhi);
}

// get_matching_blocks' queue, summing the block sizes. The order in which
// ranges are taken does not change the blocks found.
template <typename Queue, typename Find>
std::size_t sum_of_blocks(Queue& queue, int la, int lb, Find&& find) {
    std::size_t m = 0;
    queue.clear();
    queue.push_back({0, la, 0, lb});
    while (!queue.empty()) {
        const Work::Range q = queue.back();
        queue.pop_back();
        const Match x = find(q.alo, q.ahi, q.blo, q.bhi);
        if (x.k == 0) continue;
        m += static_cast<std::size_t>(x.k);
        if (q.alo < x.i && q.blo < x.j) queue.push_back({q.alo, x.i, q.blo, x.j});
        if (x.i + x.k < q.ahi && x.j + x.k < q.bhi) queue.push_back({x.i + x.k, q.ahi, x.j + x.k, q.bhi});
    }
    return m;
}

// For short texts: each pending range lies between found blocks, so there
// are never more than 65 of them (plus the two pushed after a pop).
struct SmallQueue {
    Work::Range r[72];
    int n = 0;
    void clear() { n = 0; }
    bool empty() const { return n == 0; }
    void push_back(const Work::Range& x) { r[n++] = x; }
    const Work::Range& back() const { return r[n - 1]; }
    void pop_back() { --n; }
};

// Only popular characters (or none) in common: difflib can still match them
// by extension from the start of the ranges.
std::size_t common_prefix(std::u32string_view a, std::u32string_view b) {
    std::size_t m = 0;
    while (m < a.size() && m < b.size() && a[m] == b[m]) ++m;
    return m;
}

}  // namespace

std::size_t matching_characters(std::u32string_view a, std::u32string_view b) {
    const int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
    if (la == 0 || lb == 0) return 0;
    Work& w = work();
    index_a(w, a);
    const int ids = w.ids;
    const bool short_a = la <= 64;
    const bool long_b = lb >= 200;

    if (short_a && lb <= 64) {
        std::uint64_t seen = 0;
        for (int j = 0; j < lb; ++j) {
            const int k = id_of(w, b[j]);
            if (k < 0) continue;
            const std::uint64_t bit = std::uint64_t{1} << k;
            if (!(seen & bit)) w.in_b[k] = 0;
            seen |= bit;
            w.in_b[k] |= std::uint64_t{1} << j;
        }
        std::uint64_t rows = 0;
        for (std::uint64_t m = seen; m; m &= m - 1) rows |= w.at[__builtin_ctzll(m)];
        w.rowmask = rows;
        if (!rows) return common_prefix(a, b);
        SmallQueue queue;
        return sum_of_blocks(queue, la, lb, [&](int alo, int ahi, int blo, int bhi) {
            return find_longest_match_short(w, a, b, alo, ahi, blo, bhi);
        });
    }

    // Chain b's positions by id. For a short a, `seen` says which heads are
    // live, so nothing needs clearing first.
    if (w.next.size() < b.size()) w.next.resize(b.size());
    if (long_b) w.count.assign(static_cast<std::size_t>(ids), 0);
    if (!short_a) std::fill(w.head.begin(), w.head.begin() + ids, -1);
    std::uint64_t seen = 0;
    int* head = w.head.data();
    int* next = w.next.data();
    for (int j = 0; j < lb; ++j) {
        const int k = id_of(w, b[j]);
        if (k < 0) continue;
        if (short_a) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            next[j] = (seen & bit) ? head[k] : -1;
            seen |= bit;
        } else {
            next[j] = head[k];
        }
        head[k] = j;
        if (long_b) ++w.count[k];
    }
    // Popular characters of a long b leave the index: more than
    // len(b) // 100 + 1 occurrences. They can still extend a match.
    if (long_b) {
        const int ntest = lb / 100 + 1;
        for (int k = 0; k < ids; ++k) {
            if (w.count[k] <= ntest) continue;
            if (short_a) seen &= ~(std::uint64_t{1} << k);
            else head[k] = -1;
        }
    }
    bool any = false;
    if (short_a) {
        std::uint64_t rows = 0;
        for (std::uint64_t m = seen; m; m &= m - 1) rows |= w.at[__builtin_ctzll(m)];
        w.rowmask = rows;
        any = rows != 0;
    } else {
        w.rows.resize(a.size());
        std::size_t n = 0;
        for (int i = 0; i < la; ++i) {
            w.rows[n] = i;  // kept only when a[i] occurs in b (no branch)
            n += head[w.aid[i]] >= 0;
        }
        w.rows.resize(n);
        any = n != 0;
    }
    if (!any) return common_prefix(a, b);
    if (w.j2len.size() < b.size() + 1) w.j2len.resize(b.size() + 1, 0);
    return sum_of_blocks(w.queue, la, lb, [&](int alo, int ahi, int blo, int bhi) {
        return find_longest_match(w, a, b, alo, ahi, blo, bhi);
    });
}

double ratio(std::u32string_view a, std::u32string_view b) {
    const std::size_t t = a.size() + b.size();
    if (t == 0) return 1.0;
    return 2.0 * static_cast<double>(matching_characters(a, b)) / static_cast<double>(t);
}

double ratio(const QString& a, const QString& b) {
    Work& w = work();
    unicode::to_u32(a, w.qa);
    unicode::to_u32(b, w.qb);
    return ratio(std::u32string_view(w.qa), std::u32string_view(w.qb));
}

}  // namespace similarity
