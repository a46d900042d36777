#pragma once
// A thin RAII layer over libpq: a connection, a query with parameters sent
// with their byte lengths (a NUL byte is refused by the server rather than
// cutting the text short), and a result read as text. Failures throw
// pg::Error, which the storage turns into its own answers.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

class Error : public std::runtime_error {
public:
    Error(const std::string& message, std::string sqlstate, bool connection_lost)
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)), connection_lost_(connection_lost) {}
    const std::string& sqlstate() const { return sqlstate_; }
    // The server cannot be reached (down, restarting, connection cut): the
    // request may succeed later.
    bool connection_lost() const { return connection_lost_; }
    // A conflict with a concurrent transaction that a retry resolves.
    bool retryable() const { return sqlstate_ == "40001" || sqlstate_ == "40P01"; }

private:
    std::string sqlstate_;
    bool connection_lost_;
};

// Query parameters in order ($1, $2, ...).
class Params {
public:
    Params& text(std::string_view s);
    Params& integer(std::int64_t v);
    Params& real(double v);
    Params& null();
    // A value in the server's text form, its type left to the query
    // (`$n::text[]` with text_array).
    Params& literal(std::string s);

    int size() const { return static_cast<int>(values_.size()); }
    std::vector<const char*> pointers() const;
    const std::vector<int>& lengths() const { return lengths_; }
    const std::vector<int>& formats() const { return formats_; }
    const std::vector<Oid>& types() const { return types_; }

private:
    std::vector<std::string> values_;
    std::vector<bool> is_null_;
    std::vector<int> lengths_, formats_;
    std::vector<Oid> types_;
};

class Result {
public:
    explicit Result(PGresult* r) : r_(r, &PQclear) {}
    int rows() const { return PQntuples(r_.get()); }
    // Rows changed by INSERT, UPDATE or DELETE.
    std::int64_t changed() const;
    bool is_null(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
    std::string text(int row, int column) const;  // "" for null
    std::string_view text_view(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> r_;
};

// A text array literal for `$n::text[]` parameters.
std::string text_array(const std::vector<std::string_view>& items);
std::string integer_array(const std::vector<std::int64_t>& items);

class Connection {
public:
    // Connects with a connection string (URI or key=value); throws Error.
    explicit Connection(const std::string& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Result exec(const char* sql, const Params& params = {});
    // Several statements without parameters.
    void run(const char* sql);
    bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

private:
    Result check(PGresult* raw);

    PGconn* conn_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(Connection& db, const char* begin = "BEGIN");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& db_;
    bool open_ = true;
};

}  // namespace pg
