/*
 * Reads each table of the SQLite file and writes its rows to PostgreSQL in batches, driven by one
 * static list of tables and columns. For each entry, copy_table builds the SELECT and the matching
 * INSERT and collects values as text per column, and flush sends a batch as one array parameter
 * per column. A column's position in the list ties result column, batch column and parameter
 * together. The write transaction commits only after the last table, so an early return or a
 * pg::Error leaves no copied rows behind.
 */
#include "storage/sqlite_to_pg.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "sqlite_db/sqlite_db.h"
#include "storage/pg_connection.h"
#include "storage/pg_schema.h"

namespace sqlite_to_pg {

namespace {

constexpr std::size_t kBatchRows = 2000;
constexpr std::size_t kBatchBytes = 8u << 20;
constexpr int kSqliteLayout = 1;

// `from` goes into the SELECT as it stands, so it may be an expression such as COALESCE(owner,
// ''); `to` must be a plain name, as it also names a column of the unnest alias.
struct Column {
    const char* from;  // SQLite column
    const char* to;    // PostgreSQL column
    char type;         // 't' text, 'i' integer, 'r' real
};

struct Table {
    const char* from;
    const char* to;
    std::vector<Column> columns;
    bool serial_id = false;  // `to`'s id column follows `from`'s rowid
};

// Unclaimed papers have no owner: "" in one store, NULL in the other.
const std::vector<Table>& tables() {
    // Where rowid fills the target's id, a text id of the source needs another name there: hid in
    // sync_history, did in sync_devices.
    static const std::vector<Table> all{
        {"papers", "papers",
         {{"code", "code", 't'}, {"doc", "doc", 't'}, {"title", "title", 't'}, {"questions", "questions", 'i'},
          {"total", "total", 'r'}, {"author", "author", 't'}, {"COALESCE(owner, '')", "owner", 't'},
          {"created", "created", 'i'}, {"updated", "updated", 'i'}}},
        {"visitors", "visitors", {{"code", "code", 't'}, {"uid", "uid", 't'}, {"views", "views", 'i'}}},
        {"attempts", "attempts",
         {{"rowid", "id", 'i'}, {"code", "code", 't'}, {"uid", "uid", 't'}, {"device", "device", 't'},
          {"score", "score", 'r'}, {"total", "total", 'r'}, {"dur", "dur", 'r'}, {"t", "t", 'i'}},
         true},
        {"exclusions", "exclusions", {{"code", "code", 't'}, {"uid", "uid", 't'}}},
        {"sync_codes", "sync_codes", {{"code", "code", 't'}, {"key_hash", "key_hash", 't'}, {"created", "created", 'i'}}},
        {"sync_bank", "sync_bank",
         {{"rowid", "id", 'i'}, {"code", "code", 't'}, {"k", "k", 't'}, {"q", "q", 't'}, {"a", "a", 't'},
          {"s", "s", 't'}, {"ty", "ty", 't'}, {"t", "t", 'i'}},
         true},
        {"sync_history", "sync_history",
         {{"rowid", "id", 'i'}, {"code", "code", 't'}, {"id", "hid", 't'}, {"q", "q", 't'}, {"a", "a", 't'},
          {"t", "t", 'i'}},
         true},
        {"sync_papers", "sync_papers",
         {{"rowid", "id", 'i'}, {"code", "code", 't'}, {"pcode", "pcode", 't'}, {"title", "title", 't'},
          {"sealed_key", "sealed_key", 't'}, {"t", "t", 'i'}},
         true},
        {"sync_devices", "sync_devices",
         {{"rowid", "id", 'i'}, {"code", "code", 't'}, {"id", "did", 't'}, {"name", "name", 't'}, {"os", "os", 't'},
          {"ts", "ts", 'i'}},
         true},
    };
    return all;
}

// Any letter but 't' and 'i' counts as real, as in the switch of copy_table; the two must agree.
const char* array_type(char type) { return type == 't' ? "text[]" : type == 'i' ? "bigint[]" : "float8[]"; }

// For visitors this gives INSERT INTO visitors (code, uid, views) SELECT code, uid, views FROM
// unnest($1::text[], $2::text[], $3::bigint[]) and so on. unnest zips the arrays back into rows,
// and n keeps the order they were read in.
std::string insert_sql(const Table& table) {
    std::string names, params, select;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const auto& c = table.columns[i];
        const std::string sep = i ? ", " : "";
        names += sep + c.to;
        params += sep + "$" + std::to_string(i + 1) + "::" + array_type(c.type);
        // Undoes the COALESCE of the read side: an unclaimed paper travels as "" and is stored as
        // NULL again.
        select += sep + (std::string_view(c.to) == "owner" ? std::string("NULLIF(owner, '')") : std::string(c.to));
    }
    return "INSERT INTO " + std::string(table.to) + " (" + names + ") SELECT " + select + " FROM unnest(" + params +
           ") WITH ORDINALITY AS u(" + names + ", n) ORDER BY n";
}

// One column of a batch, as the elements of an array literal.
struct Batch {
    // Indexed by table column first, then by row. All inner vectors must have the same length, or
    // unnest would fill the short ones with NULL.
    std::vector<std::vector<std::string>> columns;
    std::size_t rows = 0, bytes = 0;
};

void flush(pg::Connection& db, const Table& table, const std::string& sql, Batch& batch) {
    // Nothing is left when a table is empty or its last row completed a batch: 4000 small rows go
    // out as two batches of 2000, and the final call ends here.
    if (batch.rows == 0) return;
    pg::Params params;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].type == 't') {
            // These views point into the batch, so the column may be cleared only after the
            // literal is built.
            std::vector<std::string_view> items(batch.columns[c].begin(), batch.columns[c].end());
            params.literal(pg::text_array(items));
        } else {
            // Numbers need no quoting or escaping inside an array literal: 3 and 7 become {3,7}.
            std::string literal = "{";
            for (std::size_t i = 0; i < batch.columns[c].size(); ++i) literal += (i ? "," : "") + batch.columns[c][i];
            params.literal(literal + "}");
        }
        batch.columns[c].clear();
    }
    db.exec(sql.c_str(), params);
    batch.rows = batch.bytes = 0;
}

// Copies one table; the number of rows, or -1 with `message` set.
long long copy_table(sqlite_db::Connection& from, pg::Connection& to, const Table& table, std::string& message) {
    std::string select;
    for (const auto& c : table.columns) select += std::string(select.empty() ? "" : ", ") + c.from;
    // The two sets without a rowid have no order that matters.
    const bool plain_set = std::string_view(table.from) == "visitors" || std::string_view(table.from) == "exclusions";
    const std::string sql =
        "SELECT " + select + " FROM " + table.from + (plain_set ? " ORDER BY code, uid" : " ORDER BY rowid");
    sqlite_db::Statement st(from, sql.c_str());
    const std::string insert = insert_sql(table);
    Batch batch;
    // flush clears the inner vectors but keeps the outer size, so one sizing serves every batch of
    // the table.
    batch.columns.resize(table.columns.size());
    long long count = 0;
    while (st.step()) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const int col = static_cast<int>(c);
            std::string value;
            switch (table.columns[c].type) {
            case 't': value = st.text(col); break;
            case 'i': value = std::to_string(st.integer(col)); break;
            default: {
                char buffer[40];
                // 17 significant digits bring a double back to exactly the same value when
                // PostgreSQL parses it.
                std::snprintf(buffer, sizeof buffer, "%.17g", st.real(col));
                value = buffer;
            }
            }
            batch.bytes += value.size();
            batch.columns[c].push_back(std::move(value));
        }
        ++batch.rows;
        ++count;
        // Checked only after a whole row, so the columns stay equally long; a batch can pass the
        // byte limit by up to one row.
        if (batch.rows >= kBatchRows || batch.bytes >= kBatchBytes) flush(to, table, insert, batch);
    }
    // The loop also ends on a read error, which must not pass for the end of the table. Batches
    // already sent are dropped with the caller's uncommitted transaction.
    if (st.failed()) {
        message = "读取 SQLite 表 " + std::string(table.from) + " 失败：" + from.error();
        return -1;
    }
    flush(to, table, insert, batch);
    // Inserting explicit ids does not advance the sequence, so later inserts would collide with
    // copied rows. After a highest id of 57 the next one is 58; in an empty table MAX is NULL,
    // GREATEST skips it and the sequence is set to 1.
    if (table.serial_id)
        to.run(("SELECT setval(pg_get_serial_sequence('" + std::string(table.to) + "', 'id'), " +
                "GREATEST((SELECT MAX(id) FROM " + table.to + "), 1))")
                   .c_str());
    return count;
}

}  // namespace

bool copy(const std::string& sqlite_file, const std::string& conninfo, std::string& message) {
    std::error_code ec;
    // With `ec` a file system error counts as not found instead of throwing; a folder is refused
    // here too.
    if (!std::filesystem::is_regular_file(sqlite_file, ec)) {
        message = "找不到 SQLite 数据文件 " + sqlite_file;
        return false;
    }
    sqlite_db::Connection from(sqlite_file);
    if (!from.ok()) {
        message = "无法打开 SQLite 数据文件：" + from.error();
        return false;
    }
    // Held until the function returns, so all tables are read from one state of the file.
    sqlite_db::Transaction read(from, sqlite_db::Transaction::Read);
    {
        sqlite_db::Statement st(from, "PRAGMA user_version");
        // SQLite gives a file that never set user_version the value 0, so such a file is refused
        // as well.
        if (!st.step() || st.integer(0) != kSqliteLayout) {
            message = "这不是本版本 solvara-server 的 SQLite 数据文件：" + sqlite_file;
            return false;
        }
    }
    try {
        pg::Connection to(conninfo);
        // Comes before the lock and the emptiness check, which both need the tables to exist.
        pg_schema::migrate(to);
        pg::Transaction tx(to);
        // Service processes already running on this database would write
        // between the emptiness check and the copy: the tables stay locked.
        to.run("LOCK TABLE papers, visitors, attempts, exclusions, sync_codes, sync_bank, sync_history, "
               "sync_papers, sync_devices IN EXCLUSIVE MODE");
        const auto used = to.exec("SELECT EXISTS (SELECT 1 FROM papers) OR EXISTS (SELECT 1 FROM sync_codes) "
                                  "OR EXISTS (SELECT 1 FROM attempts)");
        if (used.boolean(0, 0)) {
            message = "目标数据库里已有数据；迁移只写入空数据库";
            return false;
        }
        std::string summary;
        for (const auto& table : tables()) {
            const long long n = copy_table(from, to, table, message);
            if (n < 0) return false;
            summary += std::string(summary.empty() ? "" : "，") + table.to + " " + std::to_string(n) + " 行";
        }
        // A failing commit throws into the handler below, so the success message is set only once
        // the rows are stored.
        tx.commit();
        message = "已迁移：" + summary;
        return true;
    } catch (const pg::Error& e) {
        message = std::string("写入 PostgreSQL 失败：") + e.what();
        return false;
    }
}

}  // namespace sqlite_to_pg
