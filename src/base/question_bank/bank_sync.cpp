// The bank's side of cloud sync: its rows as sync entries, and remote
// entries merged in by the larger time.

#include <string>

#include "question_bank/bank_store.h"
#include "question_bank/question_bank.h"
#include "unicode/unicode.h"

namespace question_bank {

using sqlite_db::Statement;
using sqlite_db::Transaction;

// Newest questions come first, so the limit cuts off the oldest. init_db() runs beforehand because
// the query names upd, which older banks lack. A row without a time is sent as 0, which can add a
// question elsewhere but can't replace one.
Json export_sync(int limit) {
    Json out = Json::array();
    if (!init_db()) return out;
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Read);
    if (!tx.ok()) return out;
    Statement st(*db, "SELECT norm, q_text, answer, solution, qtype, upd FROM questions ORDER BY id DESC LIMIT ?");
    st.bind(1, limit);
    while (st.step())
        out.push_back(Json{{"k", st.text(0)}, {"q", st.text(1)}, {"a", st.text(2)}, {"s", st.text(3)},
                           {"ty", st.text(4)}, {"t", st.is_null(5) ? 0 : st.integer(5)}});
    return out;
}

namespace {

std::string text_of(const Json& entry, const char* key) { return json::str_of(entry, key); }

}  // namespace

// Returns (added, updated). For each key the larger time wins and a tie keeps the local row: with
// a local time of 2000, an entry of 2000 is skipped and one of 2001 replaces it.
std::pair<int, int> apply_remote(const Json& entries) {
    if (!entries.is_array() || entries.empty()) return {0, 0};
    if (!init_db() || !bank_store::writable()) return {0, 0};
    auto db = bank_store::open();
    Transaction tx(*db, Transaction::Write);
    if (!tx.ok()) return {0, 0};
    // A missing time counts as 0, so an entry with a positive time wins over it.
    Statement find(*db, "SELECT COALESCE(upd, 0) FROM questions WHERE norm=?");
    Statement insert(*db,
                     "INSERT INTO questions(norm,q_text,answer,solution,source,hits,created,used,qtype,upd) "
                     "VALUES(?,?,?,?,'sync',0,?,?,?,?)");
    // Source, hits, created and used stay as they are on this device. The stored upd is the
    // entry's own time, not this clock's, so receiving the same entry again is a tie.
    Statement replace(*db, "UPDATE questions SET q_text=?, answer=?, solution=?, qtype=?, upd=? WHERE norm=?");
    const std::string now = detail::now_str();
    int added = 0, updated = 0;
    for (const Json& entry : entries) {
        if (!entry.is_object()) continue;
        const std::string k = unicode::strip(text_of(entry, "k"));
        if (k.empty()) continue;
        const std::int64_t t = json::int_of(entry, "t");
        // SQLite refuses new values on a statement that has been stepped and not reset, and the
        // previous round may have left this one on a row.
        find.reset();
        find.bind(1, k);
        if (!find.step()) {
            // No row and a failed read both end step(); after a failure the question may well
            // exist, so it isn't inserted.
            if (find.failed()) continue;
            insert.reset();
            insert.bind(1, k).bind(2, text_of(entry, "q")).bind(3, text_of(entry, "a")).bind(4, text_of(entry, "s"));
            insert.bind(5, now).bind(6, now).bind(7, text_of(entry, "ty")).bind(8, t);
            if (insert.run()) ++added;
            continue;
        }
        // The search runs inside this transaction and sees its earlier writes, so a key repeated
        // in the batch is compared with the entry just stored.
        const std::int64_t local = find.integer(0);
        if (t <= local) continue;
        replace.reset();
        replace.bind(1, text_of(entry, "q")).bind(2, text_of(entry, "a")).bind(3, text_of(entry, "s"));
        replace.bind(4, text_of(entry, "ty")).bind(5, t).bind(6, k);
        if (replace.run()) ++updated;
    }
    // Nothing of this merge stays unless all of it does.
    if (!tx.commit()) return {0, 0};
    return {added, updated};
}

}  // namespace question_bank
