/*
 * Stores papers, their visitors and attempts, and the synced data of devices in one SQLite file. A
 * call borrows a pooled connection through a Lease and works on it with the free helpers, which
 * leave transactions to their caller. Writing methods then take write_mutex_, open a write
 * transaction, check access, change rows and commit last; returning earlier means no commit. The
 * dashboard and sync pull skip the mutex and use a read transaction, so their several queries
 * agree with each other. Keys are checked against stored hashes, and paper keys inside sync data
 * are kept sealed under the sync key.
 */
#include "storage/sqlite_storage.h"

#include <utility>

#include "secrets/secrets.h"
#include "sqlite_db/sqlite_db.h"

namespace server {

namespace {

using sqlite_db::Connection;
using sqlite_db::Statement;
using sqlite_db::Transaction;

constexpr std::size_t kPaperCodeLength = 10;
constexpr std::size_t kSyncCodeLength = 8;
// Bounds the retries when a random code is already in use, for papers and sync codes alike.
constexpr int kCodeTries = 8;
// Caps the connections kept for reuse, not the number open at once: take() opens another whenever
// none is idle.
constexpr std::size_t kIdleConnections = 16;

// user_version 1: the first layout; later ones migrate from it.
constexpr const char* kSchema = R"sql(
PRAGMA user_version = 1;
CREATE TABLE IF NOT EXISTS papers (
  code TEXT PRIMARY KEY, doc TEXT NOT NULL, title TEXT NOT NULL DEFAULT '',
  questions INTEGER NOT NULL DEFAULT 0, total REAL NOT NULL DEFAULT 0, author TEXT NOT NULL DEFAULT '',
  owner TEXT, created INTEGER NOT NULL, updated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS visitors (
  code TEXT NOT NULL, uid TEXT NOT NULL, views INTEGER NOT NULL, PRIMARY KEY (code, uid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS attempts (
  id INTEGER PRIMARY KEY, code TEXT NOT NULL, uid TEXT NOT NULL, device TEXT NOT NULL,
  score REAL NOT NULL, total REAL NOT NULL, dur REAL NOT NULL, t INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS attempts_by_user ON attempts (code, uid, t);
CREATE INDEX IF NOT EXISTS attempts_by_time ON attempts (code, t);
CREATE TABLE IF NOT EXISTS exclusions (code TEXT NOT NULL, uid TEXT NOT NULL, PRIMARY KEY (code, uid)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sync_codes (code TEXT PRIMARY KEY, key_hash TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sync_bank (
  code TEXT NOT NULL, k TEXT NOT NULL, q TEXT NOT NULL, a TEXT NOT NULL, s TEXT NOT NULL, ty TEXT NOT NULL,
  t INTEGER NOT NULL, UNIQUE (code, k));
CREATE INDEX IF NOT EXISTS sync_bank_by_time ON sync_bank (code, t);
CREATE TABLE IF NOT EXISTS sync_history (
  code TEXT NOT NULL, id TEXT NOT NULL, q TEXT NOT NULL, a TEXT NOT NULL, t INTEGER NOT NULL, UNIQUE (code, id));
CREATE INDEX IF NOT EXISTS sync_history_by_time ON sync_history (code, t);
CREATE TABLE IF NOT EXISTS sync_papers (
  code TEXT NOT NULL, pcode TEXT NOT NULL, title TEXT NOT NULL, sealed_key TEXT NOT NULL, t INTEGER NOT NULL,
  UNIQUE (code, pcode));
CREATE TABLE IF NOT EXISTS sync_devices (
  code TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, os TEXT NOT NULL, ts INTEGER NOT NULL,
  UNIQUE (code, id));
)sql";

// Whether the user of table alias `t` is excluded from the paper's sums.
#define EXCLUDED(t) "EXISTS (SELECT 1 FROM exclusions e WHERE e.code = " t ".code AND e.uid = " t ".uid)"

// Tells a code that is already taken from other database errors. Both callers ask right after a
// failed insert, while the connection still reports that error.
bool is_constraint(const Connection& db) { return db.error_code() == SQLITE_CONSTRAINT; }

// The owner hash of a paper: nullopt when there is no such paper, "" when
// nobody claimed it yet.
std::optional<std::string> owner_of(Connection& db, const std::string& code) {
    Statement st(db, "SELECT owner FROM papers WHERE code = ?");
    st.bind(1, code);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// An unclaimed paper has an empty owner hash and gives BadKey whatever the key is; the empty check
// comes first so that such a hash never reaches key_matches.
Access owner_access(Connection& db, const std::string& code, const std::string& key) {
    const auto owner = owner_of(db, code);
    if (!owner) return Access::NoDoc;
    return !owner->empty() && secrets::key_matches(*owner, key) ? Access::Ok : Access::BadKey;
}

Access sync_access(Connection& db, const std::string& code, const std::string& key) {
    Statement st(db, "SELECT key_hash FROM sync_codes WHERE code = ?");
    st.bind(1, code);
    // A false step() means either no row or an error, and failed() tells them apart, so a database
    // error is not reported as an unknown code.
    if (!st.step()) return st.failed() ? Access::Failed : Access::NoDoc;
    return secrets::key_matches(st.text_view(0), key) ? Access::Ok : Access::BadKey;
}

// Leaves the owner column NULL, so a new paper belongs to nobody until claim_owner sets it. Both
// timestamps start at `now`. A false result may just mean that the code exists; publish tells the
// cases apart with is_constraint.
bool insert_paper(Connection& db, const std::string& code, const PaperDraft& paper, std::int64_t now) {
    Statement st(db,
                 "INSERT INTO papers (code, doc, title, questions, total, author, created, updated) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, code).bind(2, paper.doc).bind(3, paper.title).bind(4, paper.questions).bind(5, paper.total);
    st.bind(6, paper.author).bind(7, now).bind(8, now);
    return st.run();
}

// Appends to the four lists of `out`. A failed query sets access to Failed but the later ones
// still run, so lists may be partial and the caller must look at access afterwards. Call it inside
// a transaction, or the four queries could see different states, and only once the key has been
// checked.
void read_state(Connection& db, const std::string& code, const std::string& key, int history_limit,
                SyncState& out) {
    {
        // The rowid settles equal times, newest insert first: A then B, both with t = 5, come out
        // as B, A. An UPDATE keeps the rowid, so only a changed t moves a row.
        Statement st(db, "SELECT k, q, a, s, ty, t FROM sync_bank WHERE code = ? ORDER BY t DESC, rowid DESC");
        st.bind(1, code);
        while (st.step()) out.q.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5)});
        if (st.failed()) out.access = Access::Failed;
    }
    {
        // The limit applies to history alone; the other three lists are returned whole. SQLite
        // takes a negative LIMIT as no limit.
        Statement st(db, "SELECT id, q, a, t FROM sync_history WHERE code = ? ORDER BY t DESC, rowid DESC LIMIT ?");
        st.bind(1, code).bind(2, history_limit);
        while (st.step()) out.h.push_back({st.text(0), st.text(1), st.text(2), st.integer(3)});
        if (st.failed()) out.access = Access::Failed;
    }
    {
        Statement st(db, "SELECT pcode, title, sealed_key, t FROM sync_papers WHERE code = ? ORDER BY t DESC, rowid");
        st.bind(1, code);
        // A sealed key that does not open with `key` becomes an empty string, and the paper still
        // stays in the list.
        while (st.step())
            out.p.push_back({st.text(0), st.text(1), secrets::open(st.text_view(2), key).value_or(""), st.integer(3)});
        if (st.failed()) out.access = Access::Failed;
    }
    {
        // The rowid order is the order of first registration; the upsert in register_device keeps
        // the rowid, so a device that reports again does not move.
        Statement st(db, "SELECT id, name, os, ts FROM sync_devices WHERE code = ? ORDER BY rowid");
        st.bind(1, code);
        while (st.step()) out.devices.push_back({st.text(0), st.text(1), st.text(2), st.integer(3)});
        if (st.failed()) out.access = Access::Failed;
    }
}

// Looks up each item by its k, inserts it when absent, and otherwise lets replaces() decide from
// the item, the stored time and whether the contents match. Returns false at the first database
// error with earlier items already written, so the caller must then not commit. If a push holds
// the same k twice, the second finds the row written for the first.
bool merge_bank(Connection& db, const std::string& code, const std::vector<Incoming<BankRow>>& items) {
    Statement find(db, "SELECT q, a, s, ty, t FROM sync_bank WHERE code = ? AND k = ?");
    Statement add(db, "INSERT INTO sync_bank (code, k, q, a, s, ty, t) VALUES (?, ?, ?, ?, ?, ?, ?)");
    Statement set(db, "UPDATE sync_bank SET q = ?, a = ?, s = ?, ty = ?, t = ? WHERE code = ? AND k = ?");
    for (const auto& item : items) {
        const auto& r = item.row;
        // SQLite refuses new bindings on a statement that is still standing on a row, and the
        // previous round may have left it there.
        find.reset();
        find.bind(1, code).bind(2, r.k);
        if (!find.step()) {
            // Without this check a failed lookup would pass for a missing row and lead to an
            // insert.
            if (find.failed()) return false;
            add.reset();
            add.bind(1, code).bind(2, r.k).bind(3, r.q).bind(4, r.a).bind(5, r.s).bind(6, r.ty).bind(7, r.t);
            if (!add.run()) return false;
            continue;
        }
        // Compares the contents only; the time goes to replaces() separately. The views belong to
        // the current row of `find`, so they must be used before its next reset.
        const bool same = find.text_view(0) == r.q && find.text_view(1) == r.a && find.text_view(2) == r.s &&
                          find.text_view(3) == r.ty;
        if (!replaces(item, find.integer(4), same)) continue;
        set.reset();
        set.bind(1, r.q).bind(2, r.a).bind(3, r.s).bind(4, r.ty).bind(5, r.t).bind(6, code).bind(7, r.k);
        if (!set.run()) return false;
    }
    return true;
}

// Same steps and same failure rule as merge_bank, with id as the row's key and only q and a as
// contents.
bool merge_history(Connection& db, const std::string& code, const std::vector<Incoming<HistoryRow>>& items) {
    Statement find(db, "SELECT q, a, t FROM sync_history WHERE code = ? AND id = ?");
    Statement add(db, "INSERT INTO sync_history (code, id, q, a, t) VALUES (?, ?, ?, ?, ?)");
    Statement set(db, "UPDATE sync_history SET q = ?, a = ?, t = ? WHERE code = ? AND id = ?");
    for (const auto& item : items) {
        const auto& r = item.row;
        find.reset();
        find.bind(1, code).bind(2, r.id);
        if (!find.step()) {
            if (find.failed()) return false;
            add.reset();
            add.bind(1, code).bind(2, r.id).bind(3, r.q).bind(4, r.a).bind(5, r.t);
            if (!add.run()) return false;
            continue;
        }
        const bool same = find.text_view(0) == r.q && find.text_view(1) == r.a;
        if (!replaces(item, find.integer(2), same)) continue;
        set.reset();
        set.bind(1, r.q).bind(2, r.a).bind(3, r.t).bind(4, code).bind(5, r.id);
        if (!set.run()) return false;
    }
    return true;
}

// Works like merge_bank, except that the paper's own key is sealed with the sync key before it is
// stored. `key` must therefore be the one sync_access has accepted, or later pulls could not open
// what is written here.
bool merge_papers(Connection& db, const std::string& code, const std::string& key,
                  const std::vector<Incoming<PaperRow>>& items) {
    Statement find(db, "SELECT title, sealed_key, t FROM sync_papers WHERE code = ? AND pcode = ?");
    Statement add(db, "INSERT INTO sync_papers (code, pcode, title, sealed_key, t) VALUES (?, ?, ?, ?, ?)");
    Statement set(db, "UPDATE sync_papers SET title = ?, sealed_key = ?, t = ? WHERE code = ? AND pcode = ?");
    for (const auto& item : items) {
        const auto& r = item.row;
        find.reset();
        find.bind(1, code).bind(2, r.code);
        if (!find.step()) {
            if (find.failed()) return false;
            add.reset();
            add.bind(1, code).bind(2, r.code).bind(3, r.title).bind(4, secrets::seal(r.key, key)).bind(5, r.t);
            if (!add.run()) return false;
            continue;
        }
        // Compares the opened key, not the sealed text. If the stored value does not open, the
        // empty optional equals no string, so the row counts as different.
        const bool same = find.text_view(0) == r.title && secrets::open(find.text_view(1), key) == r.key;
        if (!replaces(item, find.integer(2), same)) continue;
        set.reset();
        set.bind(1, r.title).bind(2, secrets::seal(r.key, key)).bind(3, r.t).bind(4, code).bind(5, r.code);
        if (!set.run()) return false;
    }
    return true;
}

// The latest push wins without asking replaces(): a stored ts of 200 becomes 100 if the push says
// 100. In this SQL `excluded` is SQLite's name for the row that could not be inserted and has
// nothing to do with the exclusions table.
bool register_device(Connection& db, const std::string& code, const DeviceRow& d) {
    Statement st(db,
                 "INSERT INTO sync_devices (code, id, name, os, ts) VALUES (?, ?, ?, ?, ?) "
                 "ON CONFLICT (code, id) DO UPDATE SET name = excluded.name, os = excluded.os, ts = excluded.ts");
    st.bind(1, code).bind(2, d.id).bind(3, d.name).bind(4, d.os).bind(5, d.ts);
    return st.run();
}

}  // namespace

// A pooled connection, handed back when the lease ends.
class SqliteStorage::Lease {
public:
    // The connection may have failed to open, so callers must test ok() before using operator*.
    explicit Lease(SqliteStorage& owner) : owner_(owner), db_(owner.take()) {}
    ~Lease() {
        // A connection that is not ok stays out of the pool and is closed with db_, so that no
        // later call picks it up.
        if (db_ && db_->ok()) owner_.give(std::move(db_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() { return *db_; }
    bool ok() const { return db_ && db_->ok(); }

private:
    // give() is called through this reference, so a lease must end before its storage does.
    SqliteStorage& owner_;
    std::unique_ptr<Connection> db_;
};

SqliteStorage::SqliteStorage(std::string path) : path_(std::move(path)) {}
// Defined here because the header only forward-declares Connection, and destroying the idle_
// pointers needs the complete type.
SqliteStorage::~SqliteStorage() = default;

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, std::string& error) {
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(path));
    Connection db(path);
    // WAL mode is recorded in the database file, so this one connection sets it for the pooled
    // ones too. The schema uses IF NOT EXISTS throughout, which lets an existing file pass through
    // with its rows intact.
    if (!db.ok() || !db.exec("PRAGMA journal_mode = WAL") || !db.exec(kSchema)) {
        error = db.error();
        return nullptr;
    }
    return storage;
}

// Reuses the connection returned last, or opens a new one. The mutex covers only the list; opening
// happens after it is released, so a slow open does not hold up other threads. The result can be a
// connection that is not ok.
std::unique_ptr<Connection> SqliteStorage::take() {
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return db;
        }
    }
    // The synchronous setting belongs to a connection, not to the file, so each new one needs it;
    // pooled ones still have it.
    auto db = std::make_unique<Connection>(path_);
    // FULL: a paper answered "ok" survives a power cut too, not only a
    // killed process.
    if (db->ok()) db->exec("PRAGMA synchronous = FULL");
    return db;
}

void SqliteStorage::give(std::unique_ptr<Connection> db) {
    std::lock_guard lock(pool_mutex_);
    // With 16 already idle, the connection is not stored and closes when `db` goes away.
    if (idle_.size() < kIdleConnections) idle_.push_back(std::move(db));
}

// An empty `code` asks for a random one. A given code creates the paper if it is free, replaces it
// if `key` matches the owner, and otherwise gives Taken. `key` is not stored on creation; claiming
// is a separate call to claim_owner.
PublishResult SqliteStorage::publish(const PaperDraft& paper, const std::string& code, const std::string& key,
                                     std::int64_t now) {
    Lease db(*this);
    if (!db.ok()) return {};
    // Taken after the lease, so opening a connection does not keep other writers waiting.
    // Destruction runs in reverse: the transaction ends first, then the next writer gets its turn,
    // then the connection returns to the pool. The other writing methods keep this order.
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return {};
    if (code.empty()) {
        for (int i = 0; i < kCodeTries; ++i) {
            std::string fresh = secrets::random_code(kPaperCodeLength);
            if (insert_paper(*db, fresh, paper, now)) {
                if (!tx.commit()) return {};
                return {PublishResult::Created, fresh};
            }
            // Only a collision is worth another code. SQLite undoes just the failed insert, so the
            // transaction stays usable for the next try.
            if (!is_constraint(*db)) return {};
        }
        return {};
    }
    const auto owner = owner_of(*db, code);
    if (!owner) {
        if (!insert_paper(*db, code, paper, now) || !tx.commit()) return {};
        return {PublishResult::Created, code};
    }
    // An unclaimed paper cannot be replaced by anyone, and an empty key never matches.
    if (owner->empty() || key.empty() || !secrets::key_matches(*owner, key)) return {PublishResult::Taken, code};
    // The owner and creation time are left as they are, and so are the visitors, attempts and
    // exclusions stored under the code.
    Statement st(*db,
                 "UPDATE papers SET doc = ?, title = ?, questions = ?, total = ?, author = ?, updated = ? "
                 "WHERE code = ?");
    st.bind(1, paper.doc).bind(2, paper.title).bind(3, paper.questions).bind(4, paper.total);
    st.bind(5, paper.author).bind(6, now).bind(7, code);
    if (!st.run() || !tx.commit()) return {};
    return {PublishResult::Replaced, code};
}

// Needs neither the mutex nor an explicit transaction: a single SELECT sees one consistent state,
// and in WAL mode a writer does not block it.
std::optional<std::string> SqliteStorage::fetch(const std::string& code) {
    Lease db(*this);
    if (!db.ok()) return std::nullopt;
    Statement st(*db, "SELECT doc FROM papers WHERE code = ?");
    st.bind(1, code);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// The first claim wins. Looking and updating within one write transaction keeps two callers from
// both finding the paper unclaimed.
Access SqliteStorage::claim_owner(const std::string& code, const std::string& key) {
    Lease db(*this);
    if (!db.ok()) return Access::Failed;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return Access::Failed;
    const auto owner = owner_of(*db, code);
    if (!owner) return Access::NoDoc;
    // Claiming again with the same key is Ok and writes nothing, so a caller can repeat the
    // request.
    if (!owner->empty()) return secrets::key_matches(*owner, key) ? Access::Ok : Access::BadKey;
    Statement st(*db, "UPDATE papers SET owner = ? WHERE code = ?");
    st.bind(1, secrets::hash_key(key)).bind(2, code);
    return st.run() && tx.commit() ? Access::Ok : Access::Failed;
}

Access SqliteStorage::record_view(const std::string& code, const std::string& uid) {
    Lease db(*this);
    if (!db.ok()) return Access::Failed;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return Access::Failed;
    // The tables declare no foreign keys, so this check is what keeps views of unknown papers out.
    if (!owner_of(*db, code)) return Access::NoDoc;
    // Keeps one row per user and paper: the first view inserts 1, the third leaves 3. The
    // dashboard's visitor count relies on this.
    Statement st(*db,
                 "INSERT INTO visitors (code, uid, views) VALUES (?, ?, 1) "
                 "ON CONFLICT (code, uid) DO UPDATE SET views = views + 1");
    st.bind(1, code).bind(2, uid);
    return st.run() && tx.commit() ? Access::Ok : Access::Failed;
}

// Adds a new row on each call, so the same attempt sent twice counts twice. The time comes from
// the attempt, not from the server's clock.
Access SqliteStorage::record_attempt(const std::string& code, const Attempt& a) {
    Lease db(*this);
    if (!db.ok()) return Access::Failed;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return Access::Failed;
    if (!owner_of(*db, code)) return Access::NoDoc;
    Statement st(*db,
                 "INSERT INTO attempts (code, uid, device, score, total, dur, t) VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, code).bind(2, a.uid).bind(3, a.device).bind(4, a.score).bind(5, a.total).bind(6, a.dur).bind(7, a.t);
    return st.run() && tx.commit() ? Access::Ok : Access::Failed;
}

// Fills the paper's totals, then per-user figures, then the latest attempts, all from one
// snapshot. Excluded users are left out of the views and visitors but still appear, flagged, in
// the two lists.
DashboardResult SqliteStorage::dashboard(const std::string& code, const std::string& key, int recent_limit) {
    DashboardResult out;
    Lease db(*this);
    if (!db.ok()) return out;
    Transaction tx(*db, Transaction::Read);
    if (!tx.ok()) return out;
    Dashboard& d = out.data;
    {
        // ?1 stands for the code in all three places, so one bind is enough. TOTAL gives 0.0 where
        // SUM would give NULL for no rows, hence the cast to an integer below. With A at 3 views
        // and B at 2, excluding B gives 3 views and 1 visitor.
        Statement st(*db,
                     "SELECT owner, title, questions, total, "
                     "(SELECT TOTAL(views) FROM visitors v WHERE code = ?1 AND NOT " EXCLUDED("v") "), "
                     "(SELECT COUNT(*) FROM visitors v WHERE code = ?1 AND NOT " EXCLUDED("v") ") "
                     "FROM papers WHERE code = ?1");
        st.bind(1, code);
        if (!st.step()) {
            out.access = st.failed() ? Access::Failed : Access::NoDoc;
            return out;
        }
        // Checked before anything is copied into `d`, so a wrong key gets no figures.
        if (st.text_view(0).empty() || !secrets::key_matches(st.text_view(0), key)) {
            out.access = Access::BadKey;
            return out;
        }
        d.title = st.text(1);
        d.questions = st.integer(2);
        d.total = st.real(3);
        d.views = static_cast<std::int64_t>(st.real(4));
        d.visitors = st.integer(5);
    }
    {
        // One row per user, ordered by first attempt. The inner query picks the device of the
        // latest attempt, with the higher id winning a tie: a phone at t = 10 and a laptop at t =
        // 30 give first 10, last 30 and the laptop.
        Statement st(*db,
                     "SELECT uid, COUNT(*), MIN(t), MAX(t), SUM(score), MAX(score), SUM(dur), "
                     "(SELECT device FROM attempts b WHERE b.code = a.code AND b.uid = a.uid ORDER BY t DESC, id DESC "
                     "LIMIT 1), " EXCLUDED("a") " "
                     "FROM attempts a WHERE code = ? GROUP BY uid ORDER BY MIN(t), MIN(id)");
        st.bind(1, code);
        while (st.step()) {
            UserStats u;
            u.uid = st.text(0);
            u.count = st.integer(1);
            u.first = st.integer(2);
            u.last = st.integer(3);
            u.score_sum = st.real(4);
            u.best = st.real(5);
            u.dur_sum = st.real(6);
            u.device = st.text(7);
            u.excluded = st.integer(8) != 0;
            d.users.push_back(std::move(u));
        }
        if (st.failed()) return out;
    }
    {
        // The flag is column 6 but comes third in the pushed row, so a change to the column list
        // must be matched in the initializer below.
        Statement st(*db,
                     "SELECT uid, device, score, total, dur, t, " EXCLUDED("a") " "
                     "FROM attempts a WHERE code = ? ORDER BY t DESC, id DESC LIMIT ?");
        st.bind(1, code).bind(2, recent_limit);
        while (st.step())
            d.recent.push_back(
                {st.text(0), st.text(1), st.integer(6) != 0, st.real(2), st.real(3), st.real(4), st.integer(5)});
        if (st.failed()) return out;
    }
    // Ok is set only here, after all three queries succeeded; the lists of any other result may be
    // incomplete.
    out.access = Access::Ok;
    return out;
}

// Repeating a call is harmless: an exclusion that exists is ignored, and deleting one that is
// absent still gives Ok. The uid need not have visited the paper.
Access SqliteStorage::set_excluded(const std::string& code, const std::string& key, const std::string& uid,
                                   bool excluded) {
    Lease db(*this);
    if (!db.ok()) return Access::Failed;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return Access::Failed;
    if (const Access a = owner_access(*db, code, key); a != Access::Ok) return a;
    // Both statements take code and uid in the same order, so the bind below serves either.
    Statement st(*db, excluded ? "INSERT OR IGNORE INTO exclusions (code, uid) VALUES (?, ?)"
                               : "DELETE FROM exclusions WHERE code = ? AND uid = ?");
    st.bind(1, code).bind(2, uid);
    return st.run() && tx.commit() ? Access::Ok : Access::Failed;
}

std::optional<std::pair<std::string, std::string>> SqliteStorage::new_sync_code(std::int64_t now) {
    Lease db(*this);
    if (!db.ok()) return std::nullopt;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return std::nullopt;
    // One key serves all tries, since only the code can collide. The table gets just its hash, so
    // this return value is the one chance to hand the key out.
    const std::string key = secrets::random_key();
    Statement st(*db, "INSERT INTO sync_codes (code, key_hash, created) VALUES (?, ?, ?)");
    for (int i = 0; i < kCodeTries; ++i) {
        std::string code = secrets::random_code(kSyncCodeLength);
        // The statement is reused after a failed run and must be reset before it is bound again.
        st.reset();
        st.bind(1, code).bind(2, secrets::hash_key(key)).bind(3, now);
        if (st.run()) {
            if (!tx.commit()) return std::nullopt;
            return std::make_pair(std::move(code), key);
        }
        if (!is_constraint(*db)) return std::nullopt;
    }
    return std::nullopt;
}

SyncState SqliteStorage::sync_pull(const std::string& code, const std::string& key, int history_limit) {
    SyncState out;
    Lease db(*this);
    if (!db.ok()) return out;
    Transaction tx(*db, Transaction::Read);
    if (!tx.ok()) return out;
    // The check shares the transaction with the reads, and it must come first because read_state
    // uses the key to open the sealed paper keys.
    out.access = sync_access(*db, code, key);
    if (out.access == Access::Ok) read_state(*db, code, key, history_limit, out);
    return out;
}

// Merges what the device sent and answers with the merged whole, so the caller also gets rows
// pushed by other devices without a separate pull.
SyncState SqliteStorage::sync_push(const std::string& code, const std::string& key, const SyncPush& push,
                                   int history_limit) {
    SyncState out;
    Lease db(*this);
    if (!db.ok()) return out;
    std::lock_guard turn(write_mutex_);
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return out;
    out.access = sync_access(*db, code, key);
    if (out.access != Access::Ok) return out;
    // The chain stops at the first failure, and the return without commit covers all four parts: a
    // push is kept whole or not at all.
    if (!merge_bank(*db, code, push.q) || !merge_history(*db, code, push.h) ||
        !merge_papers(*db, code, key, push.p) || (push.device && !register_device(*db, code, *push.device))) {
        out.access = Access::Failed;
        return out;
    }
    // Read before the commit: a connection sees its own uncommitted changes, and a failed read can
    // still keep the push from being committed.
    read_state(*db, code, key, history_limit, out);
    if (out.access != Access::Ok || !tx.commit()) {
        // Drops the rows already read, so the caller is not shown a state that was never
        // committed.
        out = SyncState{};
        out.access = Access::Failed;
    }
    return out;
}

}  // namespace server
