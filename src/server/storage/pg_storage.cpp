/*
 * Keeps papers, their usage records and synced items in PostgreSQL. After open has migrated the
 * tables, each operation hands its SQL as a lambda to transact, which borrows a pooled connection,
 * wraps it in a transaction if asked, and turns database errors into a retry, a failure value or
 * StorageUnavailable. Operations that must take turns lock a single row first, the paper's or the
 * sync code's, while reads over several tables share one snapshot. Sync items of three kinds go
 * through the same bulk merge, driven by a table description.
 */
#include "storage/pg_storage.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "secrets/secrets.h"
#include "storage/pg_schema.h"

namespace server {

namespace {

using pg::Params;

constexpr std::size_t kPaperCodeLength = 10;
constexpr std::size_t kSyncCodeLength = 8;
// Bounds the search for an unused random code, for papers and sync codes alike.
constexpr int kCodeTries = 8;
// Attempts count from 0, so a transaction that keeps conflicting runs at most nine times before
// the failure value is returned.
constexpr int kConflictRetries = 8;
constexpr auto kPoolWait = std::chrono::seconds(10);
// A consistent picture of several tables.
constexpr const char* kSnapshot = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// Whether the user of table alias `t` is excluded from the paper's sums.
#define EXCLUDED(t) \
    "EXISTS (SELECT 1 FROM exclusions e WHERE e.code = " t ".code AND md5(e.uid) = md5(" t ".uid) AND e.uid = " t ".uid)"

// The owner hash of a paper: nullopt when there is no such paper, "" when
// nobody claimed it yet.
std::optional<std::string> owner_of(pg::Connection& db, const std::string& code, bool lock) {
    // FOR UPDATE holds the row until the transaction ends, so a caller passing lock = true must
    // run under a BEGIN; in autocommit the lock would be gone as soon as the SELECT finished.
    const auto r = db.exec(lock ? "SELECT owner FROM papers WHERE code = $1 FOR UPDATE"
                                : "SELECT owner FROM papers WHERE code = $1",
                           Params().text(code));
    if (r.rows() == 0) return std::nullopt;
    return r.text(0, 0);
}

// Returns false when the code is taken. DO NOTHING matters here: a unique violation would abort
// the surrounding transaction, and publish still has statements to run after a clash. The owner
// column is left null, so a new paper starts unclaimed, and $7 fills both created and updated.
bool insert_paper(pg::Connection& db, const std::string& code, const PaperDraft& paper, std::int64_t now) {
    return db.exec("INSERT INTO papers (code, doc, title, questions, total, author, created, updated) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $7) ON CONFLICT (code) DO NOTHING",
                   Params()
                       .text(code)
                       .text(paper.doc)
                       .text(paper.title)
                       .integer(paper.questions)
                       .real(paper.total)
                       .text(paper.author)
                       .integer(now))
               .changed() == 1;
}

// Locks the sync code's row, so pushes for one code merge one after another
// across every service process.
Access sync_access(pg::Connection& db, const std::string& code, const std::string& key, bool lock) {
    // With lock set, the row stays locked until the transaction ends, even when the key turns out
    // not to match.
    const auto r = db.exec(lock ? "SELECT key_hash FROM sync_codes WHERE code = $1 FOR UPDATE"
                                : "SELECT key_hash FROM sync_codes WHERE code = $1",
                           Params().text(code));
    if (r.rows() == 0) return Access::NoDoc;
    return secrets::key_matches(r.text_view(0, 0), key) ? Access::Ok : Access::BadKey;
}

// Appends to `out`, which the callers pass with empty lists, and leaves out.access alone. The
// access check must come first, since nothing here verifies the key. Bank, history and papers come
// newest first, devices in the order they were first stored; history_limit applies to the history
// alone.
void read_state(pg::Connection& db, const std::string& code, const std::string& key, int history_limit,
                SyncState& out) {
    {
        const auto r = db.exec("SELECT k, q, a, s, ty, t FROM sync_bank WHERE code = $1 ORDER BY t DESC, id DESC",
                               Params().text(code));
        out.q.reserve(static_cast<std::size_t>(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            out.q.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4), r.integer(i, 5)});
    }
    {
        const auto r = db.exec(
            "SELECT hid, q, a, t FROM sync_history WHERE code = $1 ORDER BY t DESC, id DESC LIMIT $2",
            Params().text(code).integer(history_limit));
        for (int i = 0; i < r.rows(); ++i) out.h.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3)});
    }
    {
        const auto r = db.exec("SELECT pcode, title, sealed_key, t FROM sync_papers WHERE code = $1 ORDER BY t DESC, id",
                               Params().text(code));
        // A sealed owner key that does not open under this sync key is returned as "", so one
        // unreadable entry does not fail the whole pull.
        for (int i = 0; i < r.rows(); ++i)
            out.p.push_back({r.text(i, 0), r.text(i, 1), secrets::open(r.text_view(i, 2), key).value_or(""),
                             r.integer(i, 3)});
    }
    {
        const auto r = db.exec("SELECT did, name, os, ts FROM sync_devices WHERE code = $1 ORDER BY id",
                               Params().text(code));
        for (int i = 0; i < r.rows(); ++i)
            out.devices.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3)});
    }
}

// One kind of sync item: its table, its key column and its content columns
// (all text, then `t`).
struct ItemTable {
    // These names are pasted into the SQL text without quoting, so they must be constants from the
    // code and not input.
    const char* table;
    const char* key;
    // The order is shared with Item::content: content[c] is read from and written to columns[c].
    std::vector<const char*> columns;
};

// A row as stored: key, content texts, t.
struct Item {
    std::string key;
    std::vector<std::string> content;
    std::int64_t t = 0;
};

// What the merge rule reads of an incoming item besides its content.
struct Stamp {
    std::int64_t t = 0;
};

// With the names q and a and the prefix "u." this gives "u.q, u.a"; an empty list gives "".
std::string join(const std::vector<const char*>& names, const char* prefix = "") {
    std::string out;
    for (const char* n : names) out += std::string(out.empty() ? "" : ", ") + prefix + n;
    return out;
}

// Builds the casts for one array per column: the key, the content columns, then t as bigint. For
// kHistory, with two content columns and first = 2, that is $2, $3 and $4 as text[] and $5 as
// bigint[]. The loop runs to size() inclusive because the key comes in addition to the columns.
std::string array_params(const ItemTable& table, int first) {
    std::string out;
    for (std::size_t i = 0; i <= table.columns.size(); ++i)
        out += (i ? ", $" : "$") + std::to_string(first + static_cast<int>(i)) + "::text[]";
    return out + ", $" + std::to_string(first + static_cast<int>(table.columns.size()) + 1) + "::bigint[]";
}

// Turns rows into one array per column, in the order array_params numbers them; the two must
// change together. Every item needs at least `width` content texts. The views in `column` point
// into the items, and each array literal is built before the vector is refilled for the next
// column.
void add_columns(Params& params, const std::vector<const Item*>& items, std::size_t width) {
    std::vector<std::string_view> column(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) column[i] = items[i]->key;
    params.literal(pg::text_array(column));
    for (std::size_t c = 0; c < width; ++c) {
        for (std::size_t i = 0; i < items.size(); ++i) column[i] = items[i]->content[c];
        params.literal(pg::text_array(column));
    }
    std::vector<std::int64_t> times(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) times[i] = items[i]->t;
    params.literal(pg::integer_array(times));
}

// Last writer wins by `t`, item by item in push order, as the SQLite store
// does it: a new key is added; an existing copy is replaced only by a larger
// `t` that may replace it and different content. Stored copies are read and
// written in bulk; the caller holds the sync code's row lock.
// `same` compares an incoming item's content with a stored one.
void merge_items(pg::Connection& db, const std::string& code, const ItemTable& table, std::vector<Item> incoming,
                 const std::vector<bool>& may_replace,
                 const std::function<bool(const Item& stored, const Item& incoming)>& same) {
    // Besides saving the queries, this lets a push carry just some of the kinds.
    if (incoming.empty()) return;
    const std::size_t width = table.columns.size();
    std::unordered_map<std::string, Item> stored;
    {
        // The views borrow the keys inside `incoming`, so they are used up in this block, before
        // the loop below moves items away.
        std::vector<std::string_view> keys;
        for (const auto& it : incoming) keys.push_back(it.key);
        // Comparing md5 values lets the query use the unique index on code and md5(key). One round
        // trip fetches the stored copies for the whole push.
        const std::string sql = std::string("SELECT ") + table.key + ", " + join(table.columns) + ", t FROM " +
                                table.table + " WHERE code = $1 AND md5(" + table.key +
                                ") IN (SELECT md5(x) FROM unnest($2::text[]) x)";
        const auto r = db.exec(sql.c_str(), Params().text(code).literal(pg::text_array(keys)));
        for (int i = 0; i < r.rows(); ++i) {
            // Column 0 is the key, 1 to width the content, and width + 1 is t; for kBank, with
            // four content columns, t is column 5.
            Item item{r.text(i, 0), {}, r.integer(i, static_cast<int>(width) + 1)};
            for (std::size_t c = 0; c < width; ++c) item.content.push_back(r.text(i, static_cast<int>(c) + 1));
            // The pair's first member is built before its second, so the key is copied before the
            // item holding it is moved.
            stored.emplace(item.key, std::move(item));
        }
    }
    std::vector<std::string> added, changed;  // keys, in first-seen order
    // Holds keys this push writes: true for a row to insert, false for one to update. A key absent
    // here has had no change accepted so far.
    std::unordered_map<std::string, bool> is_new;
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        Item& in = incoming[i];
        // `stored` also receives the items accepted earlier in this push, so a repeated key
        // competes with its predecessor under the same rule as with a database row.
        const auto found = stored.find(in.key);
        if (found == stored.end()) {
            added.push_back(in.key);
            is_new[in.key] = true;
            stored.emplace(in.key, std::move(in));
            continue;
        }
        Item& have = found->second;
        // `in` is compared with the current winner, not with the row first read. Skipped items
        // cost no write.
        if (!replaces(Incoming<Stamp>{{in.t}, may_replace[i]}, have.t, same(have, in))) continue;
        // Lists a key once however often it changes. A new key sent with t = 5 and then t = 9, the
        // second allowed to replace, stays a single entry in `added` and is inserted with t = 9;
        // listing it twice would break the unique index.
        if (!is_new.count(in.key)) {
            is_new[in.key] = false;
            changed.push_back(in.key);
        }
        have = std::move(in);
    }
    // Sends the final state of the listed keys in one statement. The pointers into `stored` stay
    // valid because nothing is inserted into the map any more. The code is $1, so the arrays start
    // at $2, matching array_params(table, 2).
    const auto write = [&](const std::vector<std::string>& keys, const std::string& sql) {
        if (keys.empty()) return;
        std::vector<const Item*> items;
        for (const auto& k : keys) items.push_back(&stored.at(k));
        Params params;
        params.text(code);
        add_columns(params, items, width);
        db.exec(sql.c_str(), params);
    };
    std::vector<const char*> all{table.key};
    all.insert(all.end(), table.columns.begin(), table.columns.end());
    all.push_back("t");
    // For kHistory this reads INSERT INTO sync_history (code, hid, q, a, t) SELECT $1, hid, q, a,
    // t FROM unnest(...) AS u(hid, q, a, t, n) ORDER BY n. The ordinality n keeps push order when
    // the serial ids are handed out, and read_state breaks ties on t by id.
    write(added, std::string("INSERT INTO ") + table.table + " (code, " + join(all) + ") SELECT $1, " + join(all) +
                     " FROM unnest(" + array_params(table, 2) + ") WITH ORDINALITY AS u(" + join(all) +
                     ", n) ORDER BY n");
    // Starts at 1 to leave out the key, which identifies the row; kHistory gives "q = u.q, a =
    // u.a, t = u.t".
    std::string sets;
    for (std::size_t c = 1; c < all.size(); ++c)
        sets += std::string(c > 1 ? ", " : "") + all[c] + " = u." + all[c];
    // The md5 condition can use the index, and the plain comparison after it makes sure that the
    // key itself is equal.
    write(changed, std::string("UPDATE ") + table.table + " s SET " + sets + " FROM unnest(" +
                       array_params(table, 2) + ") AS u(" + join(all) + ") WHERE s.code = $1 AND md5(s." +
                       table.key + ") = md5(u." + table.key + ") AND s." + table.key + " = u." + table.key);
}

// The content lists built in sync_push follow these column orders, and its comparison for papers
// reads title as content[0] and sealed_key as content[1]. Reordering columns here means changing
// them there too.
const ItemTable kBank{"sync_bank", "k", {"q", "a", "s", "ty"}};
const ItemTable kHistory{"sync_history", "hid", {"q", "a"}};
const ItemTable kPapers{"sync_papers", "pcode", {"title", "sealed_key"}};

bool same_content(const Item& a, const Item& b) { return a.content == b.content; }

// Separates the items from their permission flags, keeping both lists parallel: may_replace[i]
// belongs to rows[i]. It appends, so both must be empty beforehand.
template <class Row, class Make>
void split(const std::vector<Incoming<Row>>& items, std::vector<Item>& rows, std::vector<bool>& may_replace,
           Make make) {
    for (const auto& [r, may] : items) {
        rows.push_back(make(r));
        may_replace.push_back(may);
    }
}

}  // namespace

PgStorage::PgStorage(const std::string& conninfo, std::size_t connections)
    : pool_(conninfo, connections, kPoolWait) {}

std::unique_ptr<PgStorage> PgStorage::open(const std::string& conninfo, std::size_t connections,
                                           std::string& error) {
    std::unique_ptr<PgStorage> storage(new PgStorage(conninfo, connections));
    try {
        // Connects at once, so an unreachable database or a layout that is too new is reported at
        // start rather than by the first request. The migrated connection then goes into the pool
        // for that request.
        bool reused = false;
        auto db = storage->pool_.take(reused);
        pg_schema::migrate(*db);
        storage->pool_.give(std::move(db));
    } catch (const pg::Error& e) {
        // The pool is destroyed together with `storage` on this return, so the connection's slot
        // need not be given back.
        error = e.what();
        return nullptr;
    }
    return storage;
}

void PgStorage::note_lost(const std::string& why) {
    // Once per outage: every request of it fails the same way.
    if (!down_.exchange(true)) std::fprintf(stderr, "solvara-server：数据库连接中断：%s\n", why.c_str());
}

void PgStorage::note_back() {
    // The exchange lets one of several simultaneous successes print the message, and none when no
    // outage was noted.
    if (down_.exchange(false)) std::fprintf(stderr, "solvara-server：数据库连接已恢复\n");
}

// Runs `work` on a pooled connection, in a transaction when `begin` is given and in autocommit
// when it is null. `work` may run more than once, so it has to build its result afresh and must
// not use up captured input. A lost connection ends in StorageUnavailable; other database errors
// end in `failed` once retries are exhausted or do not apply.
template <class T>
T PgStorage::transact(const char* begin, T failed, const std::function<T(pg::Connection&)>& work) {
    for (int attempt = 0;; ++attempt) {
        bool reused = false, started = false;
        std::unique_ptr<pg::Connection> db;
        try {
            db = pool_.take(reused);
            // Declared inside the try block, so an exception destroys it, and with that rolls
            // back, before a handler returns or closes the connection.
            std::optional<pg::Transaction> tx;
            if (begin) tx.emplace(*db, begin);
            // Records that BEGIN went through, so that the handler can tell a failure there from
            // one inside the work.
            started = true;
            T out = work(*db);
            if (tx) tx->commit();
            pool_.give(std::move(db));
            note_back();
            return out;
        } catch (const pg::Error& e) {
            if (e.connection_lost()) {
                // `db` is null when take itself threw; it then holds no slot for this caller, and
                // calling lost would count one too many.
                if (db) {
                    db.reset();
                    pool_.lost();
                    // Without this the retry could draw another connection that died in the same
                    // outage.
                    pool_.forget_idle();
                }
                // An idle connection that died with a restarted server fails
                // on its first statement, before anything was done: a fresh
                // one may take its place.
                if (reused && (!started || !begin) && attempt == 0) continue;
                note_lost(e.what());
                throw StorageUnavailable(e.what());
            }
            // A failed statement leaves the connection usable once the transaction is rolled back,
            // so it is kept for the next request.
            if (db && db->healthy()) pool_.give(std::move(db));
            else if (db) {
                db.reset();
                pool_.lost();
            }
            // Starts over from BEGIN, since a transaction that hit a serialization failure or
            // deadlock cannot continue.
            if (e.retryable() && attempt < kConflictRetries) continue;
            std::fprintf(stderr, "solvara-server：数据库操作失败：%s\n", e.what());
            return failed;
        } catch (...) {
            // For exceptions other than pg::Error the connection's state is not examined; it is
            // dropped and its slot freed before the exception travels on.
            if (db) {
                db.reset();
                pool_.lost();
            }
            throw;
        }
    }
}

// Without a code a random one is chosen; with one, the paper is created, or replaced if the key
// matches its owner.
PublishResult PgStorage::publish(const PaperDraft& paper, const std::string& code, const std::string& key,
                                 std::int64_t now) {
    return transact<PublishResult>("BEGIN", {}, [&](pg::Connection& db) -> PublishResult {
        if (code.empty()) {
            // Codes are random: a clash with a paper of another process is
            // rare and answered by the unique key, then another code.
            for (int i = 0; i < kCodeTries; ++i) {
                std::string fresh = secrets::random_code(kPaperCodeLength);
                if (insert_paper(db, fresh, paper, now)) return {PublishResult::Created, fresh};
            }
            // Out of tries, this gives the same default result as a database failure.
            return {};
        }
        // Inserting first lets the unique key decide between two processes publishing the same
        // code; the loser then waits for the row and goes through the owner check.
        if (insert_paper(db, code, paper, now)) return {PublishResult::Created, code};
        const auto owner = owner_of(db, code, true);
        // An unclaimed paper cannot be replaced, whatever the key: it has no owner hash to check
        // against.
        if (!owner || owner->empty() || key.empty() || !secrets::key_matches(*owner, key))
            return {PublishResult::Taken, code};
        db.exec("UPDATE papers SET doc = $1, title = $2, questions = $3, total = $4, author = $5, updated = $6 "
                "WHERE code = $7",
                Params()
                    .text(paper.doc)
                    .text(paper.title)
                    .integer(paper.questions)
                    .real(paper.total)
                    .text(paper.author)
                    .integer(now)
                    .text(code));
        return {PublishResult::Replaced, code};
    });
}

std::optional<std::string> PgStorage::fetch(const std::string& code) {
    return transact<std::optional<std::string>>(nullptr, std::nullopt, [&](pg::Connection& db) {
        const auto r = db.exec("SELECT doc FROM papers WHERE code = $1", Params().text(code));
        return r.rows() ? std::optional<std::string>(r.text(0, 0)) : std::nullopt;
    });
}

// Claiming again with the same key answers Ok and changes nothing, so a client may repeat the
// call. Another key gets BadKey.
Access PgStorage::claim_owner(const std::string& code, const std::string& key) {
    return transact<Access>("BEGIN", Access::Failed, [&](pg::Connection& db) {
        // The row lock makes the first of two simultaneous claims the only one.
        const auto owner = owner_of(db, code, true);
        if (!owner) return Access::NoDoc;
        if (!owner->empty()) return secrets::key_matches(*owner, key) ? Access::Ok : Access::BadKey;
        db.exec("UPDATE papers SET owner = $1 WHERE code = $2", Params().text(secrets::hash_key(key)).text(code));
        return Access::Ok;
    });
}

// A single statement checks that the paper exists and counts the view: the first visit inserts
// views = 1, the next makes it 2. Insert and update both report one changed row, and zero means
// there is no such paper.
Access PgStorage::record_view(const std::string& code, const std::string& uid) {
    return transact<Access>(nullptr, Access::Failed, [&](pg::Connection& db) {
        const auto r = db.exec("INSERT INTO visitors (code, uid, views) "
                               "SELECT $1, $2, 1 WHERE EXISTS (SELECT 1 FROM papers WHERE code = $1) "
                               "ON CONFLICT (code, md5(uid)) DO UPDATE SET views = visitors.views + 1",
                               Params().text(code).text(uid));
        return r.changed() == 1 ? Access::Ok : Access::NoDoc;
    });
}

// Unlike views, attempts have no unique key beyond their id, so each call adds a row. The EXISTS
// condition yields no row for an unknown paper, which becomes NoDoc.
Access PgStorage::record_attempt(const std::string& code, const Attempt& a) {
    return transact<Access>(nullptr, Access::Failed, [&](pg::Connection& db) {
        const auto r = db.exec("INSERT INTO attempts (code, uid, device, score, total, dur, t) "
                               "SELECT $1, $2, $3, $4, $5, $6, $7 WHERE EXISTS (SELECT 1 FROM papers WHERE code = $1)",
                               Params()
                                   .text(code)
                                   .text(a.uid)
                                   .text(a.device)
                                   .real(a.score)
                                   .real(a.total)
                                   .real(a.dur)
                                   .integer(a.t));
        return r.changed() == 1 ? Access::Ok : Access::NoDoc;
    });
}

// The three queries run in one snapshot, so an attempt arriving in between cannot appear in the
// recent list and be missing from the user sums.
DashboardResult PgStorage::dashboard(const std::string& code, const std::string& key, int recent_limit) {
    return transact<DashboardResult>(kSnapshot, {}, [&](pg::Connection& db) {
        DashboardResult out;
        Dashboard& d = out.data;
        {
            // COALESCE is needed because SUM over no rows is null. Excluded users are left out of
            // both counts here, whereas the queries below still list them with a flag.
            const auto r = db.exec("SELECT owner, title, questions, total, "
                                   "(SELECT COALESCE(SUM(views), 0) FROM visitors v WHERE code = $1 AND NOT " EXCLUDED("v") "), "
                                   "(SELECT COUNT(*) FROM visitors v WHERE code = $1 AND NOT " EXCLUDED("v") ") "
                                   "FROM papers WHERE code = $1",
                                   Params().text(code));
            if (r.rows() == 0) {
                out.access = Access::NoDoc;
                return out;
            }
            // An empty owner hash answers BadKey without comparing keys, so the statistics of an
            // unclaimed paper stay closed.
            if (r.text_view(0, 0).empty() || !secrets::key_matches(r.text_view(0, 0), key)) {
                out.access = Access::BadKey;
                return out;
            }
            d.title = r.text(0, 1);
            d.questions = r.integer(0, 2);
            d.total = r.real(0, 3);
            d.views = r.integer(0, 4);
            d.visitors = r.integer(0, 5);
        }
        {
            // One row per user, ordered by first attempt, with the device taken from the latest
            // one. Grouping by code as well, though it is constant here, lets the subqueries refer
            // to a.code.
            const auto r = db.exec(
                "SELECT uid, COUNT(*), MIN(t), MAX(t), SUM(score), MAX(score), SUM(dur), "
                "(SELECT device FROM attempts b WHERE b.code = a.code AND md5(b.uid) = md5(a.uid) AND b.uid = a.uid "
                "ORDER BY t DESC, id DESC LIMIT 1), "
                EXCLUDED("a") " "
                "FROM attempts a WHERE code = $1 GROUP BY code, uid ORDER BY MIN(t), MIN(id)",
                Params().text(code));
            for (int i = 0; i < r.rows(); ++i) {
                UserStats u;
                u.uid = r.text(i, 0);
                u.count = r.integer(i, 1);
                u.first = r.integer(i, 2);
                u.last = r.integer(i, 3);
                u.score_sum = r.real(i, 4);
                u.best = r.real(i, 5);
                u.dur_sum = r.real(i, 6);
                u.device = r.text(i, 7);
                u.excluded = r.boolean(i, 8);
                d.users.push_back(std::move(u));
            }
        }
        {
            const auto r = db.exec(
                "SELECT uid, device, score, total, dur, t, "
                EXCLUDED("a") " "
                "FROM attempts a WHERE code = $1 ORDER BY t DESC, id DESC LIMIT $2",
                Params().text(code).integer(recent_limit));
            // The exclusion flag is selected last, as column 6, but comes third in the pushed
            // entry.
            for (int i = 0; i < r.rows(); ++i)
                d.recent.push_back({r.text(i, 0), r.text(i, 1), r.boolean(i, 6), r.real(i, 2), r.real(i, 3),
                                    r.real(i, 4), r.integer(i, 5)});
        }
        out.access = Access::Ok;
        return out;
    });
}

// Repeating a call is harmless to the result: a second exclusion meets the conflict clause, a
// second removal deletes nothing, and both answer Ok. The uid is not checked against visitors or
// attempts.
Access PgStorage::set_excluded(const std::string& code, const std::string& key, const std::string& uid,
                               bool excluded) {
    return transact<Access>("BEGIN", Access::Failed, [&](pg::Connection& db) {
        const auto owner = owner_of(db, code, false);
        if (!owner) return Access::NoDoc;
        if (owner->empty() || !secrets::key_matches(*owner, key)) return Access::BadKey;
        db.exec(excluded ? "INSERT INTO exclusions (code, uid) VALUES ($1, $2) ON CONFLICT (code, md5(uid)) DO NOTHING"
                         : "DELETE FROM exclusions WHERE code = $1 AND md5(uid) = md5($2) AND uid = $2",
                Params().text(code).text(uid));
        return Access::Ok;
    });
}

std::optional<std::pair<std::string, std::string>> PgStorage::new_sync_code(std::int64_t now) {
    using Made = std::optional<std::pair<std::string, std::string>>;
    return transact<Made>(nullptr, std::nullopt, [&](pg::Connection& db) -> Made {
        // The key is made once and kept across code clashes. The table receives its hash alone, so
        // the returned pair is the caller's one chance to learn the key.
        const std::string key = secrets::random_key();
        const std::string hash = secrets::hash_key(key);
        for (int i = 0; i < kCodeTries; ++i) {
            std::string code = secrets::random_code(kSyncCodeLength);
            if (db.exec("INSERT INTO sync_codes (code, key_hash, created) VALUES ($1, $2, $3) "
                        "ON CONFLICT (code) DO NOTHING",
                        Params().text(code).text(hash).integer(now))
                    .changed() == 1)
                return std::make_pair(std::move(code), key);
        }
        return std::nullopt;
    });
}

SyncState PgStorage::sync_pull(const std::string& code, const std::string& key, int history_limit) {
    return transact<SyncState>(kSnapshot, {}, [&](pg::Connection& db) {
        SyncState out;
        // On NoDoc or BadKey the lists stay empty and the access value carries the answer.
        out.access = sync_access(db, code, key, false);
        if (out.access == Access::Ok) read_state(db, code, key, history_limit, out);
        return out;
    });
}

// The three merges and the device entry share one transaction, so a push is stored whole or not at
// all. The row lock comes first because merge_items reads stored copies and writes them later;
// another push for the code in between could be overwritten.
SyncState PgStorage::sync_push(const std::string& code, const std::string& key, const SyncPush& push,
                               int history_limit) {
    return transact<SyncState>("BEGIN", {}, [&](pg::Connection& db) {
        SyncState out;
        out.access = sync_access(db, code, key, true);
        if (out.access != Access::Ok) return out;
        std::vector<Item> rows;
        std::vector<bool> may;
        split(push.q, rows, may, [](const BankRow& r) { return Item{r.k, {r.q, r.a, r.s, r.ty}, r.t}; });
        merge_items(db, code, kBank, std::move(rows), may, same_content);
        // `rows` was moved from and `may` still holds the bank flags; leaving those would pair
        // them with the history items.
        rows.clear();
        may.clear();
        split(push.h, rows, may, [](const HistoryRow& r) { return Item{r.id, {r.q, r.a}, r.t}; });
        merge_items(db, code, kHistory, std::move(rows), may, same_content);
        rows.clear();
        may.clear();
        // Owner keys are kept sealed under the sync key; equal content means
        // the same title and the same key once opened.
        split(push.p, rows, may, [&](const PaperRow& r) { return Item{r.code, {r.title, secrets::seal(r.key, key)}, r.t}; });
        // Sealed texts are not compared directly but by what they open to. A stored key that does
        // not open differs from one that does, so it does not count as the same content.
        merge_items(db, code, kPapers, std::move(rows), may, [&](const Item& stored, const Item& in) {
            return stored.content[0] == in.content[0] &&
                   secrets::open(stored.content[1], key) == secrets::open(in.content[1], key);
        });
        // No `ts` comparison is made, so the latest push sets the device's details. In this SQL
        // `excluded` is the row proposed for insertion. The id is kept on update, so the device
        // keeps its place in the list.
        if (push.device)
            db.exec("INSERT INTO sync_devices (code, did, name, os, ts) VALUES ($1, $2, $3, $4, $5) "
                    "ON CONFLICT (code, md5(did)) DO UPDATE SET name = excluded.name, os = excluded.os, ts = excluded.ts",
                    Params()
                        .text(code)
                        .text(push.device->id)
                        .text(push.device->name)
                        .text(push.device->os)
                        .integer(push.device->ts));
        // Read before the commit while the row is still locked, so the reply contains this push's
        // own merged result.
        read_state(db, code, key, history_limit, out);
        return out;
    });
}

}  // namespace server
