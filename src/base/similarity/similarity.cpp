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
// candidates. b's positions are chained per id. When a and b both have at
// most 64 characters, the rows worth visiting and each row's matches are
// bit masks; longer texts are searched through their diagonal runs.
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
    std::uint64_t rowmask = 0;  // short a and b: the i whose a[i] may start a match
    std::vector<char> live;     // id k is in b's index (present and not popular)

    struct Range { int alo, ahi, blo, bhi; };
    // Longer texts: every maximal diagonal run of index characters, and the
    // ranges still to search, each with the runs that reach into it.
    struct Run { int i, j, k; };
    struct Pending { Range r; std::size_t off, n; int besti, bestj, best; };
    std::vector<Run> runs;                     // two or more characters
    std::vector<int> single_row, single_j;     // one character: by row of a, their positions in b
    std::vector<Pending> pending;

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

// The best stretch of the runs seen so far inside a range, as one key
// whose order is difflib's: longer first, then the smaller start in a, then
// in b. One comparison and no branch: which run wins or which range a run
// reaches is no pattern a branch predictor learns.
__extension__ typedef unsigned __int128 Key128;

struct Best {
    Key128 key = 0;
    // True when the run reaches into the range.
    bool consider(const Work::Run& r, const Work::Range& z) {
        const int d = r.j - r.i;
        const int s = std::max({r.i, z.alo, z.blo - d});
        const int len = std::min({r.i + r.k, z.ahi, z.bhi - d}) - s;
        const bool inside = len > 0;
        const Key128 k = (static_cast<Key128>(static_cast<std::uint32_t>(len)) << 64) |
                         (static_cast<Key128>(~static_cast<std::uint32_t>(s)) << 32) |
                         ~static_cast<std::uint32_t>(s + d);
        key = (inside && k > key) ? k : key;
        return inside;
    }
    int k() const { return static_cast<int>(static_cast<std::uint64_t>(key >> 64)); }
    int i() const { return static_cast<int>(~static_cast<std::uint32_t>(key >> 32)); }
    int j() const { return static_cast<int>(~static_cast<std::uint32_t>(key)); }
};

// find_longest_match over a range is the longest stretch of a run that
// lies inside it (difflib's row scan counts exactly those), ties going to
// the smaller start in a, then in b. Each range is searched among the runs
// of two or more characters that reach into it, which are few: a run never
// reaches both ranges left beside a block (it would be longer than the
// block), so each costs once per level of the search. Single-character
// runs, most of them chance pairs far from any block, matter only to a
// range without a longer run; there they are looked up row by row.
std::size_t sum_of_runs(Work& w, std::u32string_view a, std::u32string_view b) {
    const int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
    const int* head = w.head.data();
    const int* next = w.next.data();
    const int* aid = w.aid.data();
    const char* live = w.live.data();
    // The buffers only grow: resizing a vector would fill what it adds.
    std::vector<Work::Run>& runs = w.runs;
    std::size_t total = 0;
    if (w.single_row.size() < a.size() + 1) w.single_row.resize(a.size() + 1);
    int* single_row = w.single_row.data();  // row i's singles are single_j[single_row[i] .. single_row[i + 1])
    std::vector<int>& single_j = w.single_j;
    std::size_t singles = 0;
    for (int i = 0; i < la; ++i) {
        single_row[i] = static_cast<int>(singles);
        if (!live[aid[i]]) continue;
        for (int j = head[aid[i]]; j >= 0; j = next[j]) {
            if (i > 0 && j > 0 && a[i - 1] == b[j - 1] && live[aid[i - 1]]) continue;  // inside a run
            int k = 1;
            while (i + k < la && j + k < lb && a[i + k] == b[j + k] && live[aid[i + k]]) ++k;
            if (k == 1) {
                if (singles == single_j.size()) single_j.resize(2 * singles + 256);
                single_j[singles++] = j;
                continue;
            }
            if (total == runs.size()) runs.resize(2 * total + 256);
            runs[total++] = {i, j, k};
        }
    }
    single_row[la] = static_cast<int>(singles);
    if (total == 0 && singles == 0) return common_prefix(a, b);

    // The earliest single pair inside q by row, then column, where it
    // beats `best` (a longer run's stretch of at most one character).
    const auto single_in = [&](const Work::Range& q, Match best) {
        const int stop = best.k == 1 ? std::min(best.i + 1, q.ahi) : q.ahi;
        for (int i = q.alo; i < stop; ++i) {
            int j = q.bhi;
            for (int n = single_row[i]; n < single_row[i + 1]; ++n)
                if (single_j[n] >= q.blo && single_j[n] < j) j = single_j[n];
            if (j == q.bhi) continue;
            if (best.k == 0 || i < best.i || j < best.j) return Match{i, j, 1};
            break;
        }
        return best;
    };

    // Depth first, so the runs of the range on top of the stack are always
    // the last ones in use: its parts are written in their place, and each
    // part's best run is found while its runs are gathered.
    // The runs in use never exceed `total`; the rest is room for gathering.
    if (runs.size() < 2 * total) runs.resize(2 * total);
    Work::Run* all = runs.data();
    Best root;
    for (std::size_t n = 0; n < total; ++n) root.consider(all[n], {0, la, 0, lb});
    std::size_t m = 0;
    w.pending.clear();
    w.pending.push_back({{0, la, 0, lb}, 0, total, root.i(), root.j(), root.k()});
    while (!w.pending.empty()) {
        const Work::Pending p = w.pending.back();
        w.pending.pop_back();
        const Work::Range q = p.r;
        Match found = p.best > 0 ? Match{p.besti, p.bestj, p.best} : Match{q.alo, q.blo, 0};
        if (p.best <= 1) found = single_in(q, found);
        // With no run inside, difflib still grows an empty match at the
        // range's start over popular characters.
        if (found.k == 0) found = {q.alo, q.blo, 0};
        const Match x = extended(found, a, b, q.alo, q.ahi, q.blo, q.bhi);
        if (x.k == 0) continue;
        m += static_cast<std::size_t>(x.k);
        const Work::Range before{q.alo, x.i, q.blo, x.j};
        const Work::Range after{x.i + x.k, q.ahi, x.j + x.k, q.bhi};
        // The runs of `before` move down in place; those of `after` are
        // gathered past the end, then moved down behind them.
        const std::size_t end = p.off + p.n;
        const bool has_before = before.alo < before.ahi && before.blo < before.bhi;
        const bool has_after = after.alo < after.ahi && after.blo < after.bhi;
        if (runs.size() < end + p.n) {  // never so: a run reaches one part at most
            runs.resize(end + p.n);
            all = runs.data();
        }
        std::size_t kept = p.off, n_after = 0;
        Best in_before, in_after;
        for (std::size_t n = p.off; n < end; ++n) {
            const Work::Run r = all[n];
            all[kept] = r;
            kept += has_before & in_before.consider(r, before);
            all[end + n_after] = r;
            n_after += has_after & in_after.consider(r, after);
        }
        std::copy(all + end, all + end + n_after, all + kept);
        if (has_before) w.pending.push_back({before, p.off, kept - p.off, in_before.i(), in_before.j(), in_before.k()});
        if (has_after) w.pending.push_back({after, kept, n_after, in_after.i(), in_after.j(), in_after.k()});
    }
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
    w.live.assign(static_cast<std::size_t>(ids), 0);
    char* live = w.live.data();
    for (int k = 0; k < ids; ++k) live[k] = short_a ? ((seen >> k) & 1) : head[k] >= 0;
    // Popular characters of a long b leave the index: more than
    // len(b) // 100 + 1 occurrences. They can still extend a match.
    if (long_b) {
        const int ntest = lb / 100 + 1;
        for (int k = 0; k < ids; ++k)
            if (w.count[k] > ntest) live[k] = 0;
    }
    return sum_of_runs(w, a, b);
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
