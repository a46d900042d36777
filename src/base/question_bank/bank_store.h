#pragma once
// What the bank's operations share: the connection, the row-to-item reading
// and the one upsert statement, so that imports can run many saves inside
// one transaction with exactly the semantics of a single save.

#include <memory>
#include <optional>
#include <string>

#include "question_bank/question_bank.h"
#include "sqlite_db/sqlite_db.h"

namespace question_bank::bank_store {

inline constexpr const char* kItemColumns = "id, q_text, answer, solution, hits, created, used, source, qtype";

std::unique_ptr<sqlite_db::Connection> open();


// The item of a row read with kItemColumns.
Item item_of(const sqlite_db::Statement& row);

// The row matching `where` (one bound value), or nothing.
template <class Value>
std::optional<Item> row_where(sqlite_db::Connection& db, const char* where, const Value& value) {
    sqlite_db::Statement st(db, ("SELECT " + std::string(kItemColumns) + " FROM questions WHERE " + where).c_str());
    st.bind(1, value);
    if (!st.step()) return std::nullopt;
    return item_of(st);
}

// One save inside the caller's transaction; false when the question is
// refused or the database fails.
bool save_in(sqlite_db::Connection& db, const std::string& q_text, const std::string& full_answer,
             const std::string& source, const std::string& now);

}  // namespace question_bank::bank_store
