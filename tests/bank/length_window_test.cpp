// The lookup's candidate rows read through the length index: exactly the
// rows and order of the plain query, for windows of common, rare and absent
// lengths, with and without the index; and the index is what the reads use.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "question_bank/length_window.h"
#include "question_bank/question_bank.h"
#include "sqlite_db/sqlite_db.h"
#include "test_env.h"
#include "unicode/unicode.h"

namespace qb = question_bank;

namespace {

// NOT INDEXED forbids SQLite to use the length index, so this result is independent of the path
// under test.
std::vector<std::int64_t> plain(sqlite_db::Connection& db, std::int64_t lo, std::int64_t hi, int limit) {
    std::vector<std::int64_t> ids;
    sqlite_db::Statement st(
        db, "SELECT id FROM questions NOT INDEXED WHERE length(norm) BETWEEN ? AND ? ORDER BY id DESC LIMIT ?");
    st.bind(1, lo).bind(2, hi).bind(3, limit);
    while (st.step()) ids.push_back(st.integer(0));
    // step() returns false at the end and on an error alike; without this check a broken read
    // would pass as a short list.
    EXPECT_FALSE(st.failed());
    return ids;
}

std::vector<std::int64_t> walked(sqlite_db::Connection& db, std::int64_t lo, std::int64_t hi, int limit) {
    std::vector<std::int64_t> ids;
    EXPECT_TRUE(qb::length_window::newest(db, lo, hi, limit, [&](std::int64_t id, std::string_view norm) {
        ids.push_back(id);
        // Counts code points, as SQLite's length() does for text, so the row handed over can be
        // held against the window's lower bound.
        EXPECT_GE(static_cast<std::int64_t>(unicode::to_u32(std::string(norm)).size()), lo);
    }));
    return ids;
}

std::string plan_of(sqlite_db::Connection& db, const char* sql) {
    sqlite_db::Statement st(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    // The fourth column of EXPLAIN QUERY PLAN holds the readable description of each step.
    std::string plan;
    while (st.step()) plan += st.text(3) + "\n";
    return plan;
}

}  // namespace

TEST(LengthWindow, TheSameRowsInTheSameOrderAsThePlainQuery) {
    test_support::ScopedHome home;
    ASSERT_TRUE(qb::init_db());
    sqlite_db::Connection db(qb::db_path());
    // Lengths 20–40 common, 90 and 300 rare, with deleted rows between.
    std::mt19937 rng(7);
    // One transaction around the inserts saves a commit for each of the 3000 rows.
    ASSERT_TRUE(db.exec("BEGIN"));
    sqlite_db::Statement insert(db, "INSERT INTO questions(norm, q_text) VALUES(?, ?)");
    for (int i = 0; i < 3000; ++i) {
        // Gives 6 rows of 300 characters, 30 of 90, and the rest between 20 and 40. The fixed seed
        // repeats the same lengths on each run.
        const int length = i % 500 == 0 ? 300 : i % 97 == 0 ? 90 : 20 + static_cast<int>(rng() % 21);
        std::u32string norm(static_cast<std::size_t>(length), U'题');
        // The value runs from 0x4E00 to 0x59B7, so it stays one valid character and the length
        // does not change.
        norm[0] = static_cast<char32_t>(0x4E00 + i);  // unique
        const std::string text = unicode::to_utf8(norm);
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
        ASSERT_TRUE(insert.bind(1, text).bind(2, text).run());
    }
    ASSERT_TRUE(db.exec("DELETE FROM questions WHERE id % 13 = 0"));
    ASSERT_TRUE(db.exec("COMMIT"));

    struct Window {
        std::int64_t lo, hi;
        int limit;
    };
    // Some windows match nothing: no stored length lies in 41 to 89, and 40 to 20 is reversed.
    // With limits 50 and 1 the newest rows must be picked across lengths or within one.
    const Window windows[] = {
        {20, 40, 4000}, {25, 30, 100},  {88, 92, 4000}, {250, 420, 4000},
        {41, 89, 4000}, {0, 10000, 50}, {30, 30, 1},    {40, 20, 10},
    };
    // The indexed pass must come first, since the index is dropped for good in this database.
    for (const bool indexed : {true, false}) {
        if (!indexed) {
            ASSERT_TRUE(db.exec("DROP INDEX questions_norm_length"));
        }
        for (const auto& w : windows) {
            SCOPED_TRACE(std::to_string(w.lo) + ".." + std::to_string(w.hi) + " limit " + std::to_string(w.limit) +
                         (indexed ? " indexed" : " without the index"));
            EXPECT_EQ(walked(db, w.lo, w.hi, w.limit), plain(db, w.lo, w.hi, w.limit));
        }
    }
}

TEST(LengthWindow, ReadsGoThroughTheIndexThatTheBankCreates) {
    test_support::ScopedHome home;
    ASSERT_TRUE(qb::init_db());
    ASSERT_TRUE(qb::save("一道用来建表的题目文字", "答案：A"));
    sqlite_db::Connection db(qb::db_path());
    // A covering index holds both id and norm, so the table itself is not read. With the length
    // fixed, rows already come in id order, and a sort would show up in the plan as a temporary
    // B-tree.
    const std::string per_length = plan_of(db, "SELECT id, norm FROM questions WHERE length(norm) = 5 ORDER BY id DESC");
    EXPECT_NE(per_length.find("USING COVERING INDEX questions_norm_length"), std::string::npos) << per_length;
    EXPECT_EQ(per_length.find("TEMP B-TREE"), std::string::npos) << "no sort: " << per_length;
    // Asks for the next stored length above a given one, which the index answers with one seek
    // instead of a scan.
    const std::string next = plan_of(
        db, "SELECT length(norm) FROM questions WHERE length(norm) > 5 ORDER BY length(norm) LIMIT 1");
    EXPECT_NE(next.find("INDEX questions_norm_length"), std::string::npos) << next;
}
