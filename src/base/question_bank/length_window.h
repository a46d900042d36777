#pragma once
// The lookup's candidates: the newest rows whose normalised text has a length
// in a window around the question's, found through an index on that length
// so that a window of rare lengths costs no scan of the whole table.

#include <cstdint>
#include <functional>
#include <string_view>

#include "sqlite_db/sqlite_db.h"

namespace question_bank::length_window {

// The index the walk reads: by length, then id, with the text itself, so a
// walk never visits the table. An expression index: SQLite keeps it up to
// date on every write, also by program versions that know nothing of it.
inline constexpr const char* kCreateIndex =
    "CREATE INDEX IF NOT EXISTS questions_norm_length ON questions(length(norm), id, norm)";

// Calls visit(id, norm) for the rows of
//   SELECT id, norm FROM questions WHERE length(norm) BETWEEN lo AND hi
//   ORDER BY id DESC LIMIT limit
// in that order. With the index: one cursor per length present in the
// window, merged by id, so the work is about `limit` rows whatever the
// table holds; without it, that query itself. False when the database fails.
bool newest(sqlite_db::Connection& db, std::int64_t lo, std::int64_t hi, int limit,
            const std::function<void(std::int64_t id, std::string_view norm)>& visit);

}  // namespace question_bank::length_window
