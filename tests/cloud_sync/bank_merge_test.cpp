// The local halves of a sync, on real files: remote bank entries merged by
// time, the bank's payload, and history lines sent and taken in.

#include <gtest/gtest.h>

#include <QDateTime>

#include <string>

#include "cloud_sync/cloud_sync.h"
#include "config_store/history.h"
#include "question_bank/question_bank.h"
#include "sqlite_db/sqlite_db.h"
#include "test_env.h"

namespace qb = question_bank;
using test_support::ScopedHome;

namespace {

// The normalised form the bank stores as norm: the seeded question text is the same without its
// closing question mark. seed_local_row splices it into SQL text, so it must hold no single quote.
const std::string kKey = "下列哪一项是正确的";

// The -1 defaults make an expected row that leaves out its counts fail, instead of matching the 0
// that a new row gets.
struct Row {
    std::string q, answer, solution, qtype, source;
    std::int64_t hits = -1, upd = -1;
    bool operator==(const Row& o) const {
        return q == o.q && answer == o.answer && solution == o.solution && qtype == o.qtype && source == o.source &&
               hits == o.hits && upd == o.upd;
    }
};

// GoogleTest finds this operator through the type's namespace and uses it to print both rows when
// a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.q << ", " << r.answer << ", " << r.solution << ", " << r.qtype << ", " << r.source << ", hits "
              << r.hits << ", upd " << r.upd << "}";
}

// Reads the database file over its own connection, so the tests see what was stored and not what
// the bank reports. A missing row gives nullopt, which equals no Row, so a comparison fails
// cleanly.
std::optional<Row> row(const std::string& norm) {
    sqlite_db::Connection db(qb::db_path());
    sqlite_db::Statement st(db, "SELECT q_text, answer, solution, qtype, source, hits, upd FROM questions WHERE norm=?");
    st.bind(1, norm);
    if (!st.step()) return std::nullopt;
    return Row{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5), st.integer(6)};
}

// A fatal assertion needs a void function and leaves only this one: the calling test is marked
// failed but runs on.
void exec(const std::string& sql) {
    sqlite_db::Connection db(qb::db_path());
    ASSERT_TRUE(db.exec(sql.c_str())) << db.error();
}

// One local row: answered by the model, looked up three times, synced at 5000.
void seed_local_row() {
    // The table must exist before the raw insert below.
    ASSERT_TRUE(qb::init_db());
    exec("INSERT INTO questions(norm,q_text,answer,solution,source,hits,created,used,qtype,upd) VALUES('" + kKey +
         "','下列哪一项是正确的？','A','旧解析','ai',3,'2026-01-01 00:00:00','2026-01-01 00:00:00','选择题',5000)");
}

// Mirrors the row inserted by seed_local_row; change the two together.
const Row kLocal{"下列哪一项是正确的？", "A", "旧解析", "选择题", "ai", 3, 5000};

TEST(ApplyRemote, TheLargerTimeWinsAndLocalCountsStay) {
    struct Case {
        const char* what;
        Json entry;
        // Rows added, then rows updated.
        std::pair<int, int> counts;
        std::string norm;
        Row expected;
    };
    // 6000 beats the stored 5000, so texts, type and time are replaced, while source "ai" and the
    // 3 hits stay.
    const Json newer = {{"k", kKey}, {"q", "改过的题干"}, {"a", "B"}, {"s", "新解析"}, {"ty", "判断题"}, {"t", 6000}};
    // An equal time loses: 5000 against 5000 changes nothing. A winning entry overwrites even with
    // what it lacks, so the entry at 7000.9 empties question, solution and type, and its time is
    // stored as 7000.
    const Case cases[] = {
        {"equal time", {{"k", kKey}, {"q", "x"}, {"a", "B"}, {"s", ""}, {"ty", ""}, {"t", 5000}}, {0, 0}, kKey, kLocal},
        {"older time", {{"k", kKey}, {"a", "B"}, {"t", 10}}, {0, 0}, kKey, kLocal},
        {"larger time", newer, {0, 1}, kKey, {"改过的题干", "B", "新解析", "判断题", "ai", 3, 6000}},
        {"key with blanks around", {{"k", "  " + kKey + " "}, {"a", "C"}, {"t", 7000.9}}, {0, 1}, kKey,
         {"", "C", "", "", "ai", 3, 7000}},
        {"new key", {{"k", "全新的一道题"}, {"q", "全新的一道题？"}, {"a", "D"}, {"ty", "填空题"}, {"t", 42}}, {1, 0},
         "全新的一道题", {"全新的一道题？", "D", "", "填空题", "sync", 0, 42}},
        {"new key without a time", {{"k", "没有时间的题"}, {"a", "E"}}, {1, 0}, "没有时间的题", {"", "E", "", "", "sync", 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that none starts from the row an earlier one changed.
        ScopedHome home;
        seed_local_row();
        EXPECT_EQ(qb::apply_remote(Json::array({c.entry})), c.counts);
        EXPECT_EQ(row(c.norm), c.expected);
    }
}

TEST(ApplyRemote, SkipsWhatIsNoEntryAndCountsTheRest) {
    ScopedHome home;
    seed_local_row();
    // The first four are skipped: two are no objects, one key is blank and one is absent. Two new
    // keys are added, and kKey is updated because 9000 is larger than 5000.
    const Json entries = Json::array({"text", 7, {{"k", "   "}, {"a", "X"}}, {{"a", "no key"}},
                                      {{"k", "第一道新题"}, {"a", "1"}, {"t", 1}}, {{"k", kKey}, {"a", "Z"}, {"t", 9000}},
                                      {{"k", "第二道新题"}, {"a", nullptr}, {"t", 2}}});
    EXPECT_EQ(qb::apply_remote(entries), (std::pair<int, int>{2, 1}));
    EXPECT_EQ(qb::stats().count, 3);
    EXPECT_EQ(row("第二道新题")->answer, "");
    // Every stored time now equals its entry's time, and equal times lose.
    EXPECT_EQ(qb::apply_remote(entries), (std::pair<int, int>{0, 0})) << "applying the same entries again changes nothing";
}

TEST(ExportSync, NewestRowsFirstWithEmptyTextsForNulls) {
    ScopedHome home;
    ASSERT_TRUE(qb::init_db());
    // Insertion order and upd order agree in these three rows (null, 77, 88), so the last one is
    // the newest by either measure.
    exec("INSERT INTO questions(norm,q_text,answer,solution,qtype,upd) VALUES('第一题','第一题？',NULL,NULL,NULL,NULL)");
    exec("INSERT INTO questions(norm,q_text,answer,solution,qtype,upd) VALUES('第二题','第二题？','B','因为','选择题',77)");
    exec("INSERT INTO questions(norm,q_text,answer,solution,qtype,upd) VALUES('第三题','第三题？','C','','',88)");
    const Json two = qb::export_sync(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]["k"], "第三题");
    EXPECT_EQ(two[1], (Json{{"k", "第二题"}, {"q", "第二题？"}, {"a", "B"}, {"s", "因为"}, {"ty", "选择题"}, {"t", 77}}));
    // Without a limit of 2 the oldest row is exported too; its null time becomes 0, which loses to
    // any positive time.
    EXPECT_EQ(qb::export_sync().back(),
              (Json{{"k", "第一题"}, {"q", "第一题？"}, {"a", ""}, {"s", ""}, {"ty", ""}, {"t", 0}}));
}

TEST(SyncHistory, PayloadEntriesOfTheLastLines) {
    ScopedHome home;
    // Longer than the 3000 characters kept of a question, as the 4100 below exceed the 4000 kept
    // of an answer.
    const std::string long_q(3500, 'x');
    ASSERT_TRUE(config_store::append_history(Json{{"t", "2026-01-02 03:04:05"}, {"q", "问"}, {"a", "答"}, {"cost", 0.1}}));
    ASSERT_TRUE(config_store::append_history(Json{{"t", "不是时间"}, {"q", long_q}, {"a", std::string(4100, 'y')}}));
    ASSERT_TRUE(config_store::append_history(Json{{"q", "缺时间"}}));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();

    const Json all = cloud_sync::local_history();
    ASSERT_EQ(all.size(), 3u);
    // MD5 of "2026-01-02 03:04:05|问|答", computed apart from this code.
    EXPECT_EQ(all[0]["id"], "8386e2a22c7e68e5");
    // The stored text is read as local time, so the expected number depends on the machine's time
    // zone, while the id, made from the text, does not.
    EXPECT_EQ(all[0]["t"], QDateTime::fromString("2026-01-02 03:04:05", "yyyy-MM-dd HH:mm:ss").toMSecsSinceEpoch());
    // Cut texts, an id of the full ones, and the current time for a time that cannot be read.
    EXPECT_EQ(all[1]["q"].get<std::string>().size(), 3000u);
    EXPECT_EQ(all[1]["a"].get<std::string>().size(), 4000u);
    EXPECT_EQ(all[1]["id"], cloud_sync::detail::entry_id(Json{{"t", "不是时间"}, {"q", long_q}, {"a", std::string(4100, 'y')}}));
    EXPECT_GE(all[1]["t"].get<std::int64_t>(), now - 5000);
    // Missing fields count as empty texts in the id. The substituted current time stays out of it,
    // so the id is the same at every sync.
    EXPECT_EQ(all[2]["id"], cloud_sync::detail::entry_id(Json{{"t", ""}, {"q", "缺时间"}, {"a", ""}}));
    EXPECT_EQ(cloud_sync::local_history(1).size(), 1u);
    // Code points, not bytes, are cut.
    config_store::append_history(Json{{"t", "2026-01-02 03:04:05"}, {"q", std::string(2999, 'z') + "题目"}, {"a", "答"}});
    // 2999 letters and one Chinese character make 3000 code points but 3002 bytes; a cut at 3000
    // bytes would split that character. The limit of 1 picks the line appended last.
    EXPECT_EQ(cloud_sync::local_history(1)[0]["q"], std::string(2999, 'z') + "题");
}

TEST(SyncHistory, RemoteLinesAreAppendedOnceEvenWhenTheirTextWasCut) {
    ScopedHome home;
    ASSERT_TRUE(config_store::append_history(Json{{"t", "2026-01-02 03:04:05"}, {"q", "问"}, {"a", "答"}}));
    // History lines store time as text down to the second, so milliseconds would be lost and the
    // equality with t below would fail.
    const std::int64_t t = 1767000000000;  // a whole second
    const Json remote = Json::array({
        {{"id", "8386e2a22c7e68e5"}, {"t", 1}, {"q", "问"}, {"a", "答"}},  // ours already
        {{"id", "aaaaaaaaaaaaaaaa"}, {"t", t}, {"q", std::string(3000, 'q')}, {"a", "长"}},
        {{"id", "bbbbbbbbbbbbbbbb"}, {"t", t}},
        {{"id", "bbbbbbbbbbbbbbbb"}, {"t", t}},  // twice in one answer
    });
    // The first entry matches the id computed for the local line, although its time differs, and
    // the last repeats an id taken in just before.
    EXPECT_EQ(cloud_sync::merge_history(remote), 2);
    const auto lines = config_store::load_history(-1);
    ASSERT_EQ(lines.size(), 3u);
    // load_history gives the newest line first, so this is the "bbbb" entry; local_history runs
    // the other way, oldest first.
    EXPECT_EQ(lines[0].value("sync", false), true);
    EXPECT_EQ(lines[0]["cost"], 0);
    // The "?" fallback shows that an absent question is stored as an empty text, not left out.
    EXPECT_EQ(lines[0].value("q", "?"), "");
    EXPECT_EQ(lines[1]["t"], QDateTime::fromMSecsSinceEpoch(t).toString("yyyy-MM-dd HH:mm:ss").toStdString());

    // The lines go back out under the ids they came with, so neither this
    // device nor the service takes them for new ones.
    const Json payload = cloud_sync::local_history();
    // This id is no hash of the line's text, so it has to be stored with the line. A hash of the
    // cut question would differ from the sender's, made from the full one.
    EXPECT_EQ(payload[1]["id"], "aaaaaaaaaaaaaaaa");
    EXPECT_EQ(payload[1]["t"], t);
    EXPECT_EQ(cloud_sync::merge_history(remote), 0);
    EXPECT_EQ(config_store::load_history(-1).size(), 3u);
}

}  // namespace
