/*
 * Keeps answered questions in an SQLite table and finds them again by exact or similar text.
 * init_db() must have succeeded once for a file before the other operations can count on its
 * table; it also sets or clears the note that makes writes refuse a bad file. Each operation opens
 * its own connection and does its work in a transaction. The normalised text is the unique key,
 * and upd, in milliseconds, is the edit time that sync compares. A lookup tries the key first,
 * then narrows by length, character pairs and finally the similarity ratio.
 */
#include "question_bank/question_bank.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "config_store/data_folder.h"
#include "question_bank/bank_store.h"
#include "question_bank/bigrams.h"
#include "question_bank/length_window.h"
#include "question_text/question_text.h"
#include "similarity/similarity.h"
#include "unicode/unicode.h"

namespace question_bank {

using sqlite_db::Statement;
using sqlite_db::Transaction;
using unicode::strip;

namespace {

// Bounds the rows compared in one lookup, not the bank's size; beyond it the oldest rows in the
// length window are left out.
constexpr int kMaxCandidates = 4000;
// Below this share of common pairs the ratio isn't computed. When the smaller set has 20 pairs, 11
// in common pass and 10 don't.
constexpr double kBigramOverlap = 0.55;

size_t length(const std::string& s) { return unicode::to_u32(s).size(); }

// Python's round(x, 3): the exact binary value rounded half to even, which
// is what printf does with the decimal expansion.
double round3(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", x);
    return std::strtod(buf, nullptr);
}

}  // namespace

std::string db_path() {
    return QFileInfo(QString::fromStdString(config_store::config_path())).absolutePath().toStdString() + "/" + DB_NAME;
}

// Milliseconds since the epoch don't depend on the time zone, so edits from different devices can
// be compared.
std::int64_t detail::now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// Local time, for the created and used columns; sync doesn't compare it.
std::string detail::now_str() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

namespace {

// Columns every operation reads or writes; older banks lack only qtype and
// upd, which are added.
constexpr const char* kNeededColumns[] = {"id", "norm", "q_text", "answer", "solution", "source", "hits", "created", "used"};

}  // namespace

// Can be run again on a finished bank: each step first checks whether it is needed. All changes
// share one transaction, so a failure midway leaves the file as it was.
bool init_db() {
    auto db = bank_store::open();
    // Notes a problem only for a damaged file. A file that is merely locked gives false without a
    // note, and writes may be tried again later.
    auto failed = [&db] {
        bank_store::note_if_damaged(*db);
        return false;
    };
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return failed();
    std::set<std::string> columns;
    {
        // One row per column with the name in field 1, and no row when the table doesn't exist.
        // The block ends the statement before the table is changed below.
        Statement cols(*db, "PRAGMA table_info(questions)");
        while (cols.step()) columns.insert(cols.text(1));
        if (cols.failed()) return failed();
    }
    if (columns.empty()) {
        // save_in() needs the UNIQUE on norm for its ON CONFLICT, and add_manual() for spotting
        // duplicates. AUTOINCREMENT never reuses an id, so ordering by id is ordering by age. The
        // new table has no upd yet; the step for older banks adds it.
        if (!db->exec("CREATE TABLE questions(id INTEGER PRIMARY KEY AUTOINCREMENT,norm TEXT NOT NULL UNIQUE,"
                      "q_text TEXT NOT NULL,answer TEXT,solution TEXT,source TEXT DEFAULT 'ai',hits INTEGER DEFAULT 0,"
                      "created TEXT,used TEXT,qtype TEXT DEFAULT '')"))
            return failed();
        columns.insert(std::begin(kNeededColumns), std::end(kNeededColumns));
        columns.insert("qtype");
    }
    // A table some other program made is not ours to change.
    std::string missing;
    for (const char* name : kNeededColumns)
        if (!columns.count(name)) missing += (missing.empty() ? "" : "、") + std::string(name);
    if (!missing.empty()) {
        // The note makes writable() false, so later saves refuse without opening the file.
        bank_store::note_problem("题库文件里的 questions 表不是本程序建的（缺少 " + missing + " 列），没有改动它：" +
                                 db_path() + "。把这个文件移走后重新打开程序，会新建一个空题库");
        return false;
    }
    if (!columns.count("qtype") && !db->exec("ALTER TABLE questions ADD COLUMN qtype TEXT DEFAULT ''")) return failed();
    // Rows from before the column existed get the current time, in seconds times 1000 to match
    // now_ms(): 1700000000 becomes 1700000000000. Left at 0 they would lose to every remote entry
    // with a positive time.
    if (!columns.count("upd") && (!db->exec("ALTER TABLE questions ADD COLUMN upd INTEGER DEFAULT 0") ||
                                  !db->exec("UPDATE questions SET upd = CAST(strftime('%s','now') AS INTEGER) * 1000 "
                                            "WHERE upd IS NULL OR upd = 0")))
        return failed();
    // The expression index needs the table in place. A lookup works without it, but by the plain
    // query.
    if (!db->exec(length_window::kCreateIndex)) return failed();
    if (!tx.commit()) return failed();
    // Cleared after the commit, so writes are allowed again once the file is known to be usable.
    bank_store::note_problem({});
    return true;
}

// Returns (answer, solution), split at the solution marker. "答案：B 解析：因为" gives "B" and "因为";
// without a marker the whole text belongs to the answer part and the solution is empty. The marker
// with the full-width colon is looked for first, and the half-width one only when there is none.
std::pair<std::string, std::string> split_answer(const std::string& full) {
    static const QRegularExpression answer_re = unicode::regex(R"(答\s*案\s*[:：]\s*([\s\S]*))");
    static const QRegularExpression colons_at_ends(QStringLiteral("^[：:]+|[：:]+$"));
    const QString text = unicode::strip(unicode::to_qstring(full));
    int marker = text.indexOf(QStringLiteral("解析："));
    if (marker < 0) marker = text.indexOf(QStringLiteral("解析:"));
    const QString head = marker < 0 ? text : text.left(marker);
    QString tail = marker < 0 ? QString() : text.mid(marker);

    // Without an answer label the whole head is the answer; with one, the text before the label is
    // dropped.
    const auto m = answer_re.match(head);
    QString answer = unicode::strip(m.hasMatch() ? m.captured(1) : head);
    // Stripped a second time because removing the colons can bare blanks behind them.
    answer = unicode::strip(answer.remove(colons_at_ends));
    // Removes every marker in the tail, not just the one it starts with.
    tail.remove(QStringLiteral("解析：")).remove(QStringLiteral("解析:"));
    return {unicode::to_utf8(answer), unicode::to_utf8(unicode::strip(tail))};
}

std::string detect_type(const std::string& q_text, const std::string& answer) {
    return question_text::detect_type(q_text, answer);
}

bool save(const std::string& q_text, const std::string& full_answer, const std::string& source) {
    if (!bank_store::writable()) return false;
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    // The chain stops at the first failure, so a refused question is not committed.
    return tx.ok() && bank_store::save_in(*db, q_text, full_answer, source, detail::now_str()) && tx.commit();
}

bool set_type(std::int64_t qid, const std::string& qtype) {
    if (!bank_store::writable()) return false;
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return false;
    // An edit is newer than every copy on other devices: sync must carry it.
    Statement st(*db, "UPDATE questions SET qtype=?, upd=? WHERE id=?");
    return st.bind(1, qtype).bind(2, detail::now_ms()).bind(3, qid).run() && tx.commit();
}

// An edit may change the text, so the key is computed anew and must not collide with another
// row's. No type given means detecting one; a given type is stored even when empty.
Result update(std::int64_t qid, const std::string& q_text, const std::string& answer, const std::string& solution,
              const std::optional<std::string>& qtype) {
    const std::string q = strip(q_text);
    const std::string norm = question_text::normalize(q);
    if (length(norm) < 2) return {false, "题目不能为空"};
    if (!bank_store::writable()) return {false, file_problem()};
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return {false, db->error()};
    {
        // Excluding the row's own id lets a question keep its text. The check runs inside the
        // write transaction, so no other writer can add the same key between it and the update.
        Statement same(*db, "SELECT id FROM questions WHERE norm=? AND id<>? LIMIT 1");
        same.bind(1, norm).bind(2, qid);
        if (same.step()) return {false, "题库里已有同样的题目"};
        if (same.failed()) return {false, db->error()};
    }
    const std::string a = strip(answer);
    const std::string type = qtype ? *qtype : detect_type(q, a);
    Statement st(*db, "UPDATE questions SET norm=?, q_text=?, answer=?, solution=?, qtype=?, upd=? WHERE id=?");
    st.bind(1, norm).bind(2, q).bind(3, a).bind(4, strip(solution)).bind(5, type).bind(6, detail::now_ms()).bind(7, qid);
    if (!st.run()) return {false, db->error()};
    // The row may have been deleted meanwhile (another page, sync): that is
    // no save.
    if (db->changes() == 0) return {false, "这道题已不在题库里"};
    if (!tx.commit()) return {false, db->error()};
    return {true, "已保存"};
}

// Unlike save_in(), this doesn't overwrite: an existing key is reported as a duplicate. An empty
// type means detecting one.
AddResult add_manual(const std::string& q_text, const std::string& answer, const std::string& solution,
                     const std::string& qtype, const std::string& source) {
    const std::string q = strip(q_text);
    const std::string norm = question_text::normalize(q);
    if (length(norm) < 2) return {false, "题目不能为空", std::nullopt};
    if (!bank_store::writable()) return {false, file_problem(), std::nullopt};
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return {false, db->error(), std::nullopt};
    const std::string a = strip(answer);
    const std::string type = qtype.empty() ? detect_type(q, a) : qtype;
    const std::string now = detail::now_str();
    Statement st(*db,
                 "INSERT INTO questions(norm,q_text,answer,solution,source,hits,created,used,qtype,upd) "
                 "VALUES(?,?,?,?,?,0,?,?,?,?)");
    st.bind(1, norm).bind(2, q).bind(3, a).bind(4, strip(solution)).bind(5, source);
    st.bind(6, now).bind(7, now).bind(8, type).bind(9, detail::now_ms());
    if (!st.run()) {
        const std::string error = db->error();
        // SQLite names the broken constraint in its message. The id is assigned by the database
        // here, so the clash is on norm.
        if (error.find("UNIQUE") != std::string::npos) return {false, "题库里已有同样的题目", std::nullopt};
        return {false, error, std::nullopt};
    }
    // Belongs to this connection's last insert, so another connection's insert can't change it.
    const std::int64_t id = db->last_insert_id();
    if (!tx.commit()) return {false, db->error(), std::nullopt};
    return {true, "已添加", id};
}

namespace {

// The best row for `norm` within the bank's rules, with its score; read
// without the write lock, so a lookup never waits for an import.
std::optional<Item> find_best(sqlite_db::Connection& db, const std::string& norm, const std::u32string& query, double threshold) {
    // All reads below see the same state of the bank, so the winning row can't vanish before it is
    // fetched.
    Transaction tx(db, Transaction::Read);
    if (!tx.ok()) return std::nullopt;
    // norm is unique, so an exact hit is the one possible row and spares the whole comparison.
    if (auto exact = bank_store::row_where(db, "norm=?", norm)) {
        exact->score = 1.0;
        return exact;
    }
    const auto n = static_cast<double>(query.size());
    // A query of 9 characters looks at lengths 6 to 13: 6.3 is cut to 6, and 12.6 to 12 plus 1.
    const auto lo = static_cast<std::int64_t>(n * 0.7);
    const auto hi = static_cast<std::int64_t>(n * 1.4) + 1;
    // Built once per lookup and reused for each candidate; the callback changes its tables, so it
    // can't be shared between threads.
    bigrams::Filter pairs(query);
    double best = -1.0;
    std::int64_t best_id = 0;
    const bool read = length_window::newest(db, lo, hi, kMaxCandidates, [&](std::int64_t id, std::string_view cand) {
        if (pairs.overlap_utf8(cand) < kBigramOverlap) return;
        const double score = similarity::ratio(query, unicode::to_u32(cand));
        if (score > best) {  // strictly greater: among equals the newest row wins
            best = score;
            best_id = id;
        }
    });
    // Compares the unrounded score: 0.8496 fails a threshold of 0.85 although it would be shown as
    // 0.85. With no candidate best is still -1.
    if (!read || best < threshold) return std::nullopt;
    auto item = bank_store::row_where(db, "id=?", best_id);
    if (item) item->score = round3(best);
    return item;
}

}  // namespace

// Texts of fewer than four code points find nothing, the same floor save_in() sets. The returned
// item holds the hit count and time from before this lookup.
std::optional<Item> lookup(const std::string& q_text, double threshold) {
    const std::string norm = question_text::normalize(q_text);
    const std::u32string query = unicode::to_u32(norm);
    if (query.size() < 4) return std::nullopt;
    auto db = bank_store::open();
    auto item = find_best(*db, norm, query, threshold);
    if (!item) return std::nullopt;
    // Only a hit writes: its count and time. A count that cannot be written
    // meanwhile costs nothing but the count; the answer stands.
    Transaction tx(*db, Transaction::Write);
    if (tx.ok()) {
        // upd stays untouched: a hit is not an edit and must not make this row win over a real
        // edit in sync.
        Statement st(*db, "UPDATE questions SET hits=COALESCE(hits,0)+1, used=? WHERE id=?");
        if (st.bind(1, detail::now_str()).bind(2, item->id).run()) tx.commit();
    }
    return item;
}

// Lists the newest items first. A keyword is searched in question and answer, not in the solution;
// "%" and "_" in it keep their LIKE meaning, so "a_c" also finds "abc".
std::vector<Item> items(const std::string& keyword, int limit) {
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Read);
    if (!tx.ok()) return {};
    std::vector<Item> out;
    if (keyword.empty()) {
        Statement st(*db, ("SELECT " + std::string(bank_store::kItemColumns) + " FROM questions ORDER BY id DESC LIMIT ?").c_str());
        st.bind(1, limit);
        while (st.step()) out.push_back(bank_store::item_of(st));
        // Rows read before the error are dropped, so a partial list is not taken for the whole
        // bank.
        if (st.failed()) {
            bank_store::note_if_damaged(*db);
            return {};
        }
    } else {
        Statement st(*db, ("SELECT " + std::string(bank_store::kItemColumns) +
                           " FROM questions WHERE q_text LIKE ? OR answer LIKE ? ORDER BY id DESC LIMIT ?").c_str());
        const std::string pattern = "%" + keyword + "%";
        st.bind(1, pattern).bind(2, pattern).bind(3, limit);
        while (st.step()) out.push_back(bank_store::item_of(st));
        if (st.failed()) {
            bank_store::note_if_damaged(*db);
            return {};
        }
    }
    tx.commit();
    return out;
}

// The row goes entirely, so a later sync entry with its key is added as a new question with no
// hits.
bool delete_item(std::int64_t qid) {
    if (!bank_store::writable()) return false;
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return false;
    Statement st(*db, "DELETE FROM questions WHERE id=?");
    return st.bind(1, qid).run() && tx.commit();
}

// Empties the table but keeps its structure, index and id counter, so new questions continue with
// higher ids.
bool clear() {
    if (!bank_store::writable()) return false;
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    return tx.ok() && db->exec("DELETE FROM questions") && tx.commit();
}

Stats stats() {
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Read);
    if (!tx.ok()) return {};
    // SUM over no rows is NULL, hence the COALESCE. This query gives one row even for an empty
    // bank, so a missing row means a failure.
    Statement st(*db, "SELECT COUNT(*), COALESCE(SUM(hits),0) FROM questions");
    if (!st.step()) {
        bank_store::note_if_damaged(*db);
        return {};
    }
    return {st.integer(0), st.integer(1)};
}

}  // namespace question_bank
