#pragma once
// A thin RAII layer over the SQLite C API: one connection per operation, a
// prepared statement with bound values, a transaction that rolls back unless
// committed. Errors surface as ok()/error() values, never as exceptions.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sqlite_db {

class Connection;
struct BusyWait;

class Statement final {
public:
    Statement(Connection& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind_null(int index);

    // Next result row: true while there is one. False at the end or on error
    // (then failed() is true).
    bool step();
    // Runs a statement that returns no rows; true on success.
    bool run();
    bool failed() const { return failed_; }
    void reset();

    std::string text(int column) const;  // "" for null
    // The same without a copy; valid until the next step() or reset().
    std::string_view text_view(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    bool is_null(int column) const;

private:
    Connection& db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class Connection final {
public:
    // Opens (creating when missing) with a busy time-out in milliseconds.
    Connection(const std::string& path, int busy_timeout_ms = 5000);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return db_ != nullptr; }
    bool exec(const char* sql);
    std::string error() const;  // the last error's text
    // The last error's primary result code (SQLITE_CORRUPT, ...); SQLITE_OK
    // before any error.
    int error_code() const { return error_code_; }
    std::int64_t last_insert_id() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

    // Notes the error text of a failed call for error().
    void note_error();

private:
    sqlite3* db_ = nullptr;
    std::string error_;
    int error_code_ = SQLITE_OK;
    std::unique_ptr<BusyWait> busy_;
};

// BEGIN IMMEDIATE for writers (a deferred read-then-write transaction can
// fail at once with "busy" instead of waiting), BEGIN for readers. Rolls back
// in the destructor unless commit() succeeded.
class Transaction final {
public:
    enum Kind { Read, Write };
    Transaction(Connection& db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool ok() const { return begun_; }
    bool commit();

private:
    Connection& db_;
    bool begun_ = false;
    bool done_ = false;
};

}  // namespace sqlite_db
