/*
 * Opens connections to the bank file, remembers why that file may not be used, and turns saves and
 * rows into SQL and back. note_problem() stores a reason together with the path it belongs to,
 * file_problem() reads it back, and writable() tells the writing operations whether to go on. The
 * note is shared by all threads and guarded by its own mutex. save_in() leaves beginning and
 * committing to its caller, so many saves can share one transaction.
 */
#include "question_bank/bank_store.h"

#include <QDateTime>

#include <mutex>

#include "crash_log/crash_log.h"
#include "unicode/unicode.h"

namespace question_bank {

namespace {

// The one thing the bank keeps in memory: why its file is not used.
struct Noted {
    // Guards path and problem together, so a reader can't pair one file's path with another's
    // reason.
    std::mutex lock;
    std::string path, problem;
};

Noted& noted() {
    static Noted n;
    return n;
}

}  // namespace

// A note made for another path counts as no problem, so a bank file at a new place starts clean.
std::string file_problem() {
    const std::string path = db_path();
    Noted& n = noted();
    const std::lock_guard<std::mutex> hold(n.lock);
    return n.path == path ? n.problem : std::string();
}

namespace bank_store {

// The caller owns the connection. Declare it before the transactions and statements that use it,
// so they are destroyed first.
std::unique_ptr<sqlite_db::Connection> open() {
    return std::make_unique<sqlite_db::Connection>(db_path(), 5000);
}

// The same reason for the same path returns early, which keeps repeated failures from filling the
// log. Logging happens after the lock is released.
void note_problem(const std::string& problem) {
    const std::string path = db_path();
    Noted& n = noted();
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        if (n.path == path && n.problem == problem) return;
        n.path = path;
        n.problem = problem;
    }
    if (!problem.empty()) crash_log::trace("题库：" + problem);
}

// Other errors, such as a locked file, return false and leave the note as it was, so they don't
// stop later writes.
bool note_if_damaged(const sqlite_db::Connection& db) {
    const int code = db.error_code();
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB) return false;
    note_problem("题库文件已损坏，读不出题目（" + db.error() + "）：" + db_path() +
                 "。程序没有改动这个文件；把它备份移走后重新打开程序，会新建一个空题库");
    return true;
}

bool writable() { return file_problem().empty(); }

// The column numbers follow the order of kItemColumns; change both together. The score is left for
// the lookup to fill in.
Item item_of(const sqlite_db::Statement& row) {
    auto q = [&](int col) { return row.text(col); };
    Item item;
    item.id = row.integer(0);
    item.q_text = q(1);
    item.answer = q(2);
    item.solution = q(3);
    item.hits = row.integer(4);
    item.created = q(5);
    item.used = q(6);
    item.source = q(7);
    if (item.source.empty()) item.source = "ai";
    item.qtype = q(8);
    return item;
}

bool save_in(sqlite_db::Connection& db, const std::string& q_text, const std::string& full_answer,
             const std::string& source, const std::string& now, const std::string& given_type) {
    const std::string q = unicode::strip(q_text);
    const std::string norm = question_text::normalize(q);
    // Counted in code points, not UTF-8 bytes: two Chinese characters are six bytes but still too
    // short.
    if (unicode::to_u32(norm).size() < 4) return false;
    const auto [answer, solution] = split_answer(full_answer);
    if (answer.empty() && solution.empty()) return false;
    const bool typed = !given_type.empty();
    const std::string qtype = typed ? given_type : detect_type(q, answer);

    // One statement: a question answered again keeps its id, hits, created
    // and a type it already had (unless one is given), and takes everything
    // else from this save.
    sqlite_db::Statement st(db,
                            "INSERT INTO questions(norm,q_text,answer,solution,source,hits,created,used,qtype,upd) "
                            "VALUES(?,?,?,?,?,0,?,?,?,?) "
                            "ON CONFLICT(norm) DO UPDATE SET q_text=excluded.q_text, answer=excluded.answer, "
                            "solution=excluded.solution, source=excluded.source, used=excluded.used, "
                            "upd=excluded.upd, qtype=CASE WHEN ?10 OR questions.qtype IS NULL OR questions.qtype='' "
                            "THEN excluded.qtype ELSE questions.qtype END");
    // The nine plain placeholders number themselves 1 to 9; ?10 is the flag that lets a given type
    // replace the stored one.
    st.bind(1, norm).bind(2, q).bind(3, answer).bind(4, solution).bind(5, source).bind(6, now).bind(7, now);
    st.bind(8, qtype).bind(9, static_cast<std::int64_t>(QDateTime::currentMSecsSinceEpoch()));
    st.bind(10, static_cast<std::int64_t>(typed));
    return st.run();
}

}  // namespace bank_store

}  // namespace question_bank
