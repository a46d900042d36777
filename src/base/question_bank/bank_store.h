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

// What keeps the bank from using its file, for file_problem(): noted for
// the file at db_path() and written once to error.log; "" clears it.
void note_problem(const std::string& problem);
// The last error of `db` says the file is damaged or no database at all;
// then that is noted and true returned.
bool note_if_damaged(const sqlite_db::Connection& db);
// False, with nothing opened, while the file has a noted problem: writes
// never go into a damaged file or a table of another program.
bool writable();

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
// refused or the database fails. A non-empty `qtype` is stored as given
// (over a type the row had); otherwise a new row gets the detected type.
bool save_in(sqlite_db::Connection& db, const std::string& q_text, const std::string& full_answer,
             const std::string& source, const std::string& now, const std::string& qtype = {});

}  // namespace question_bank::bank_store
