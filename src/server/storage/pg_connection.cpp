/*
 * Wraps libpq in types that own their resources and throw on failure. Arguments are gathered in
 * Params as parallel arrays, which Connection::exec hands to PQexecParams. Each raw result then
 * passes through check(), which returns it as an owning Result or throws an Error carrying the
 * SQLSTATE and whether the connection is lost. Cells arrive as text, and the typed getters parse
 * them. Transaction runs on top of a Connection and rolls back unless commit() was called.
 */
#include "storage/pg_connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pg {

namespace {

// Connection failures (class 08), the server shutting down or starting up
// (57P01–57P03) and a crashed peer (class 58 is I/O) mean "try again later".
bool lost_state(const std::string& state) {
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

std::string trimmed_message(const char* text) {
    std::string m = text ? text : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

}  // namespace

// Each adder pushes one entry to all five vectors; leaving one out would shift the later
// arguments. libpq reads the length only for binary arguments, so it matters here and can be 0 for
// the numbers.
Params& Params::text(std::string_view s) {
    values_.emplace_back(s);
    is_null_.push_back(false);
    lengths_.push_back(static_cast<int>(s.size()));
    formats_.push_back(1);  // binary text is the bytes themselves
    types_.push_back(25);   // text
    return *this;
}

Params& Params::integer(std::int64_t v) {
    values_.push_back(std::to_string(v));
    is_null_.push_back(false);
    lengths_.push_back(0);
    formats_.push_back(0);
    types_.push_back(20);  // int8
    return *this;
}

Params& Params::real(double v) {
    char buffer[40];
    // 17 significant digits bring a double back unchanged. The longest results, such as
    // -1.7976931348623157e+308, fit the buffer well.
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    values_.emplace_back(buffer);
    is_null_.push_back(false);
    lengths_.push_back(0);
    formats_.push_back(0);
    types_.push_back(701);  // float8
    return *this;
}

// Type 0 lets the server infer the type from the statement, which suits array texts such as {1,2}.
// The size is taken first because the move below empties `s`.
Params& Params::literal(std::string s) {
    lengths_.push_back(static_cast<int>(s.size()));
    values_.push_back(std::move(s));
    is_null_.push_back(false);
    formats_.push_back(0);
    types_.push_back(0);
    return *this;
}

// The empty value only keeps the indexes aligned; pointers() turns it into nullptr, which libpq
// sends as SQL NULL.
Params& Params::null() {
    values_.emplace_back();
    is_null_.push_back(true);
    lengths_.push_back(0);
    formats_.push_back(0);
    types_.push_back(0);
    return *this;
}

// The pointers lead into values_, so they hold only while this object lives and nothing is added
// to it.
std::vector<const char*> Params::pointers() const {
    std::vector<const char*> out;
    out.reserve(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) out.push_back(is_null_[i] ? nullptr : values_[i].c_str());
    return out;
}

// PQcmdTuples gives "3" after an update of three rows and an empty text for commands without a
// count, which becomes 0.
std::int64_t Result::changed() const {
    const char* n = PQcmdTuples(r_.get());
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::string Result::text(int row, int column) const { return std::string(text_view(row, column)); }

// The view points into the result and ends with it; text() makes a copy. A NULL cell reads as an
// empty text, and so as 0 through integer().
std::string_view Result::text_view(int row, int column) const {
    return {PQgetvalue(r_.get(), row, column), static_cast<std::size_t>(PQgetlength(r_.get(), row, column))};
}

std::int64_t Result::integer(int row, int column) const {
    return std::strtoll(PQgetvalue(r_.get(), row, column), nullptr, 10);
}

double Result::real(int row, int column) const { return std::strtod(PQgetvalue(r_.get(), row, column), nullptr); }

// Booleans come as "t" or "f"; a NULL cell is an empty text and reads as false.
bool Result::boolean(int row, int column) const { return PQgetvalue(r_.get(), row, column)[0] == 't'; }

// Quoting each item keeps commas, braces, empty texts and the word NULL literal. The items a,b and
// c"d become {"a,b","c\"d"}.
std::string text_array(const std::vector<std::string_view>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (const char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string integer_array(const std::vector<std::int64_t>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(items[i]);
    }
    return out + "}";
}

Connection::Connection(const std::string& conninfo) {
    // A server that does not answer must not hold a request for long.
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "5", "solvara-server", nullptr};
    // The 1 makes libpq expand `dbname` as a full connection string or URI. Later entries win over
    // it, so the timeout of 5 seconds holds even if the string names another.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw Error("内存不足，无法连接数据库", "", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the text. The closing is done here because a
        // constructor that throws gets no destructor call.
        const std::string message = trimmed_message(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw Error(message, "", true);
    }
}

Connection::~Connection() {
    if (conn_) PQfinish(conn_);
}

Result Connection::check(PGresult* raw) {
    // Takes ownership first, so the result is freed on the throwing path too. `raw` stays usable
    // below while `r` lives; when it is null, the message comes from the connection.
    Result r(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlstate = state ? state : "";
    // The primary message only: details may quote stored values.
    const char* primary = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string message = trimmed_message(primary);
    throw Error(message.empty() ? trimmed_message(PQerrorMessage(conn_)) : message, sqlstate,
                !healthy() || lost_state(sqlstate));
}

Result Connection::exec(const char* sql, const Params& params) {
    const auto pointers = params.pointers();
    // The closing 0 asks for text results, which the getters of Result depend on.
    return check(PQexecParams(conn_, sql, params.size(), params.types().data(), pointers.data(),
                              params.lengths().data(), params.formats().data(), 0));
}

void Connection::run(const char* sql) { check(PQexec(conn_, sql)); }

// If `begin` fails, the constructor throws and the destructor does not run, so no ROLLBACK is
// sent.
Transaction::Transaction(Connection& db, const char* begin) : db_(db) { db_.run(begin); }

Transaction::~Transaction() {
    // On a dead connection there is nothing to send: the server drops the open transaction itself.
    if (!open_ || !db_.healthy()) return;
    try {
        // Errors are swallowed because this may run while another exception unwinds, and a second
        // one would end the process.
        db_.run("ROLLBACK");
    } catch (const Error&) {
    }
}

void Transaction::commit() {
    // Cleared before the COMMIT, so that if it throws, the destructor does not send a ROLLBACK
    // after it.
    open_ = false;
    db_.run("COMMIT");
}

}  // namespace pg
