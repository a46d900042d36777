/*
 * Walks the newest questions whose normalised text has a length between two bounds, and hands each
 * to a callback. With the length index it opens one cursor per length present and merges them
 * through a heap; without it, one plain query does the same job. A false result can come after
 * some rows were already visited, so the caller must discard what it gathered.
 */
#include "question_bank/length_window.h"

#include <memory>
#include <queue>
#include <utility>
#include <vector>

namespace question_bank::length_window {

using sqlite_db::Statement;

namespace {

bool has_index(sqlite_db::Connection& db) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name='questions_norm_length'");
    return st.step();
}

bool plain_query(sqlite_db::Connection& db, std::int64_t lo, std::int64_t hi, int limit,
                 const std::function<void(std::int64_t, std::string_view)>& visit) {
    Statement st(db, "SELECT id, norm FROM questions WHERE length(norm) BETWEEN ? AND ? ORDER BY id DESC LIMIT ?");
    st.bind(1, lo).bind(2, hi).bind(3, limit);
    while (st.step()) visit(st.integer(0), st.text_view(1));
    // step() stops both at the end and on an error; failed() tells them apart.
    return !st.failed();
}

}  // namespace

bool newest(sqlite_db::Connection& db, std::int64_t lo, std::int64_t hi, int limit,
            const std::function<void(std::int64_t, std::string_view)>& visit) {
    // SQLite takes a negative LIMIT as no limit at all, so such a value must not reach the plain
    // query.
    if (limit <= 0 || lo > hi) return true;
    if (!has_index(db)) return plain_query(db, lo, hi, limit, visit);

    // The lengths present in the window, each found by one index probe.
    std::vector<std::unique_ptr<Statement>> cursors;
    Statement next_length(db, "SELECT length(norm) FROM questions WHERE length(norm) > ? ORDER BY length(norm) LIMIT 1");
    // Starts one below lo because the probe looks for strictly greater lengths. With lengths 5, 9
    // and 12 and a window of 5 to 10, it finds 5, then 9, then stops at 12, leaving two cursors.
    for (std::int64_t after = lo - 1;;) {
        next_length.reset();
        next_length.bind(1, after);
        if (!next_length.step()) {
            if (next_length.failed()) return false;
            break;
        }
        const std::int64_t length = next_length.integer(0);
        if (length > hi) break;
        auto cursor = std::make_unique<Statement>(
            db, "SELECT id, norm FROM questions WHERE length(norm) = ? ORDER BY id DESC");
        cursor->bind(1, length);
        cursors.push_back(std::move(cursor));
        after = length;
    }

    // Merged by id, newest first: the heap holds each cursor's current row.
    using Head = std::pair<std::int64_t, std::size_t>;  // (id, cursor)
    // The largest id is on top. Ids are unique, so the cursor number never decides the order.
    std::priority_queue<Head> heads;
    for (std::size_t i = 0; i < cursors.size(); ++i) {
        if (cursors[i]->step())
            heads.emplace(cursors[i]->integer(0), i);
        else if (cursors[i]->failed())
            return false;
    }
    for (int taken = 0; taken < limit && !heads.empty(); ++taken) {
        const auto [id, i] = heads.top();
        heads.pop();
        // The text view points into the cursor's current row, so the visit must come before that
        // cursor steps on. Cursors holding ids 9, 4 and 7, 6 with a limit of 3 give 9, 7, 6.
        visit(id, cursors[i]->text_view(1));
        if (cursors[i]->step())
            heads.emplace(cursors[i]->integer(0), i);
        else if (cursors[i]->failed())
            return false;
    }
    return true;
}

}  // namespace question_bank::length_window
