/*
 * Wraps SQLite calls so that failures end up as flags and stored error text. A Connection opens
 * the database and installs a busy handler; statements and transactions hold a reference to it, so
 * it must outlive them. A Statement is prepared in its constructor, then bound, stepped and read,
 * and a failed bind or step blocks further steps until reset().
 */
#include "sqlite_db/sqlite_db.h"

#include <chrono>
#include <thread>

namespace sqlite_db {

// SQLite's own busy handler backs off to 100 ms sleeps, so under steady
// contention a waiter can sleep through every free moment and give up after
// its time-out while others keep committing. Short, even sleeps keep the
// waiting fair; the limit stays the same.
struct BusyWait {
    std::chrono::steady_clock::time_point first;
    int limit_ms = 0;
};

namespace {

// SQLite passes attempt 0 when a wait begins, which restarts the clock. Returning 1 tries the lock
// again; 0 lets the call fail with SQLITE_BUSY. The first ten sleeps ask for 200 µs each, 2 ms
// together, the later ones for 2 ms each.
int on_busy(void* data, int attempt) {
    auto* wait = static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) wait->first = now;
    if (now - wait->first >= std::chrono::milliseconds(wait->limit_ms)) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 200 : 2000));
    return 1;
}

}  // namespace

Connection::Connection(const std::string& path, int busy_timeout_ms) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
        // A failed open can still leave a handle, so its message is copied before the handle is
        // closed.
        error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // The low byte is the primary code: the extended code 266 (SQLITE_IOERR_READ) becomes 10
        // (SQLITE_IOERR).
        error_code_ = rc & 0xff;
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    busy_ = std::make_unique<BusyWait>();
    busy_->limit_ms = busy_timeout_ms;
    // SQLite keeps this raw pointer; busy_ is destroyed only after the destructor body has closed
    // the database.
    sqlite3_busy_handler(db_, on_busy, busy_.get());
}

Connection::~Connection() {
    if (db_) sqlite3_close(db_);
}

bool Connection::exec(const char* sql) {
    if (!db_) return false;
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return true;
    error_ = message ? message : sqlite3_errmsg(db_);
    error_code_ = rc & 0xff;
    sqlite3_free(message);
    return false;
}

std::string Connection::error() const { return error_.empty() && db_ ? sqlite3_errmsg(db_) : error_; }
std::int64_t Connection::last_insert_id() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int Connection::changes() const { return db_ ? sqlite3_changes(db_) : 0; }
void Connection::note_error() {
    error_ = db_ ? sqlite3_errmsg(db_) : "database not open";
    error_code_ = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_CANTOPEN;
}

Statement::Statement(Connection& db, const char* sql) : db_(db) {
    if (!db.ok() || sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        db_.note_error();
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failed_ = true;
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away afterwards.
    if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) failed_ = true;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) failed_ = true;
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK) failed_ = true;
    return *this;
}

bool Statement::step() {
    if (!stmt_ || failed_) return false;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        failed_ = true;
        db_.note_error();
    }
    return false;
}

bool Statement::run() {
    // step() returns false both at the normal end and on error, so failed_ has to decide.
    step();
    return !failed_;
}

void Statement::reset() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps bound values; this sets them to NULL, so parameters must be bound again.
    sqlite3_clear_bindings(stmt_);
    failed_ = false;
}

std::string Statement::text(int column) const { return std::string(text_view(column)); }

std::string_view Statement::text_view(int column) const {
    // The text is fetched before its length, since the fetch may convert the value and change its
    // byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Transaction::Transaction(Connection& db, Kind kind) : db_(db) {
    begun_ = db.exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (begun_ && !done_) db_.exec("ROLLBACK");
}

bool Transaction::commit() {
    if (!begun_ || done_) return false;
    // A failed COMMIT leaves done_ false, so the destructor still rolls back.
    done_ = db_.exec("COMMIT");
    return done_;
}

}  // namespace sqlite_db
