/*
 * Tests the bank's stored behaviour: splitting replies, migrating old files, saving, exact and
 * similar lookup, listing, editing, and what happens under concurrent writers, locks and damaged
 * files. Each fixture test starts with a bank created by init_db(). The helpers open their own
 * connections to the same file to read or set columns directly, beside the public functions. A
 * successful lookup also writes, because it raises the row's hit count, so the order of lookups
 * matters wherever hits are checked.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <functional>
#include <thread>

#include "question_bank/question_bank.h"
#include "sqlite_db/sqlite_db.h"
#include "test_env.h"

namespace qb = question_bank;
using test_support::ScopedHome;

namespace {

class Bank : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qb::init_db()); }

    // A column of one row, read straight from the file.
    std::string column(std::int64_t id, const char* col) {
        // The connection lives only for this call, so it holds no lock while the bank's own
        // functions run. The column name is pasted into the SQL because SQLite can bind values but
        // not names; callers pass fixed literals.
        sqlite_db::Connection db(qb::db_path());
        sqlite_db::Statement st(db, (std::string("SELECT ") + col + " FROM questions WHERE id=?").c_str());
        st.bind(1, id);
        return st.step() ? st.text(0) : "<no row>";
    }
    // For a missing row column() returns a text that is no number, so stoll throws and the test
    // fails instead of comparing a made-up time.
    std::int64_t upd(std::int64_t id) { return std::stoll(column(id, "upd")); }
    void set_upd(std::int64_t id, std::int64_t value) {
        sqlite_db::Connection db(qb::db_path());
        sqlite_db::Statement st(db, "UPDATE questions SET upd=? WHERE id=?");
        ASSERT_TRUE(st.bind(1, value).bind(2, id).run());
    }
    // at() throws on an empty bank, so a lost row cannot go unnoticed.
    std::int64_t only_id() { return qb::items().at(0).id; }

    ScopedHome home;
};

// 43 shared characters plus 7 of each side's own: ratio 2·43 ÷ 100 = 0.86.
const std::string kShared = std::string("下列关于光合作用的叙述中正确的是哪一项请从四个选项中选出最符合题意的答案并说明理由与依");
// The two tails have no character in common, so they add to the total length but nothing to the
// match.
const std::string kQueryTail = std::string("甲乙丙丁戊己庚");
const std::string kStoredTail = std::string("子丑寅卯辰巳午");

}  // namespace

TEST(BankSplit, AnswerAndAnalysis) {
    struct Case {
        const char* reply;
        const char* answer;
        const char* analysis;
    };
    // Without a label the whole reply is the answer. Labels may contain spaces and use either
    // colon, and surplus colons around the answer are dropped. Text before the answer label is
    // discarded, and a second analysis label is replaced by a space, giving "x y".
    const Case cases[] = {
        {"答案：B\n解析：因为……", "B", "因为……"},
        {"B", "B", ""},
        {"  答 案 : C 上升  ", "C 上升", ""},
        {"答案：：B：", "B", ""},
        {"前言 解析:早 答案：A 解析：晚", "A", "晚"},  // the full-width marker wins
        {"答案：A\n解析:只有半角", "A", "只有半角"},
        {"答案：第一行\n第二行\n解析：x 解析：y", "第一行\n第二行", "x y"},
        {"", "", ""},
        {"解析：只有解析", "", "只有解析"},
    };
    for (const auto& c : cases) {
        const auto [a, s] = qb::split_answer(c.reply);
        EXPECT_EQ(a, c.answer) << c.reply;
        EXPECT_EQ(s, c.analysis) << c.reply;
    }
}

TEST_F(Bank, MigratesAnOlderFileAndStampsItsRows) {
    const std::string path = qb::db_path();
    // SetUp has already created a current file. It is replaced by a table that lacks the qtype and
    // upd columns, which init_db() has to add without losing the row.
    QFile::remove(QString::fromStdString(path));
    {
        // The enclosing block closes this connection before init_db() changes the table.
        sqlite_db::Connection db(path);
        ASSERT_TRUE(db.exec("CREATE TABLE questions(id INTEGER PRIMARY KEY AUTOINCREMENT,norm TEXT NOT NULL UNIQUE,"
                            "q_text TEXT NOT NULL,answer TEXT,solution TEXT,source TEXT DEFAULT 'ai',hits INTEGER "
                            "DEFAULT 0,created TEXT,used TEXT)"));
        ASSERT_TRUE(db.exec("INSERT INTO questions(norm,q_text,answer) VALUES('旧题目一二','旧题目一二','A')"));
    }
    // Whole seconds in milliseconds, like the upper bound below. The row's stamp must therefore
    // not carry a fraction beyond the current second, and one second of slack covers the rounding
    // at the lower end.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch() * 1000;
    ASSERT_TRUE(qb::init_db());
    ASSERT_TRUE(qb::init_db());  // again: nothing to do
    const auto items = qb::items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].qtype, "");
    EXPECT_EQ(items[0].source, "ai");
    EXPECT_GE(upd(items[0].id), before - 1000);
    EXPECT_LE(upd(items[0].id), QDateTime::currentSecsSinceEpoch() * 1000);
}

TEST_F(Bank, RefusesTooShortQuestionsAndEmptyReplies) {
    EXPECT_FALSE(qb::save("1+1", "答案：2"));           // three characters after normalising
    EXPECT_FALSE(qb::save(" ， 一 二 三 。", "答案：2"));  // punctuation and spaces do not count
    // Both labels are present, but nothing follows them, so there is neither an answer nor an
    // analysis to store.
    EXPECT_FALSE(qb::save("一二三四五", "答案：\n解析："));
    // Four characters is the shortest question accepted.
    EXPECT_TRUE(qb::save("一二三四", "答案：2"));
    EXPECT_EQ(qb::stats().count, 1);
    EXPECT_FALSE(qb::lookup("一二三").has_value());
}

TEST_F(Bank, SavingAgainKeepsIdentityAndTakesTheNewAnswer) {
    ASSERT_TRUE(qb::save("Which Number is Larger: 3 or 5?", "答案：5\n解析：旧", "ai"));
    const std::int64_t id = only_id();
    // Set by hand here to show that saving the question again does not replace the type.
    ASSERT_TRUE(qb::set_type(id, "选择题"));
    ASSERT_TRUE(qb::lookup("which number is larger 3 or 5").has_value());  // hits 1
    const std::string created = column(id, "created");
    const std::int64_t first_upd = upd(id);
    // upd counts milliseconds. Without the pause both saves could fall into the same one and the
    // strict comparison at the end would fail.
    QThread::msleep(5);

    // Other spacing, punctuation, full-width letters and case: the same question.
    ASSERT_TRUE(qb::save(std::string("ｗｈｉｃｈ  number IS larger，3 or 5"), "答案：5\n解析：新", "history"));
    const auto items = qb::items();
    ASSERT_EQ(items.size(), 1u);
    const auto& it = items[0];
    // The second save replaces the text, the analysis and the source. The id, the hit count, the
    // creation time and the type stay with the row.
    EXPECT_EQ(it.id, id);
    EXPECT_EQ(it.q_text, std::string("ｗｈｉｃｈ  number IS larger，3 or 5"));
    EXPECT_EQ(it.solution, "新");
    EXPECT_EQ(it.source, "history");
    EXPECT_EQ(it.hits, 1);
    EXPECT_EQ(it.created, created);
    EXPECT_EQ(it.qtype, "选择题");
    EXPECT_GT(upd(id), first_upd);
}

TEST_F(Bank, ExactLookupCountsTheHitAndShowsTheRowAsItWas) {
    ASSERT_TRUE(qb::save("光合作用发生在哪里", "答案：叶绿体"));
    // The space and the question mark vanish in normalising, so this counts as the same question
    // and scores exactly 1.
    const auto first = qb::lookup(std::string("光合作用 发生在哪里？"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->score, 1.0);
    // The returned row shows the count before this lookup was added, so the first call reports 0
    // and the second 1, while the stored total is already 2.
    EXPECT_EQ(first->hits, 0);
    const auto second = qb::lookup("光合作用发生在哪里");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->hits, 1);
    EXPECT_EQ(qb::stats().hits, 2);
}

TEST_F(Bank, FuzzyLookupAtTheThreshold) {
    ASSERT_TRUE(qb::save(kShared + kStoredTail, "答案：A"));
    // Called without a threshold, so the default applies. The next lookup sets it slightly higher
    // and must miss, which fixes the comparison as "at least".
    const auto hit = qb::lookup(kShared + kQueryTail);
    ASSERT_TRUE(hit.has_value());
    EXPECT_DOUBLE_EQ(hit->score, 0.86);  // exactly at the threshold: a hit
    EXPECT_EQ(hit->answer, "A");
    EXPECT_FALSE(qb::lookup(kShared + kQueryTail, 0.8601).has_value());
    // One more differing character on the query side: 86 ÷ 101 < 0.86.
    EXPECT_FALSE(qb::lookup(kShared + kQueryTail + std::string("辛")).has_value());
    EXPECT_EQ(qb::stats().hits, 1);  // misses count nothing
}

TEST_F(Bank, FuzzyLookupPrefersTheNewestOfEqualScoresAndRoundsTheScore) {
    const std::string q = std::string("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉");  // 20 characters
    // Saving merges only questions that are equal after normalising, so these near twins stay two
    // rows. Both score 2·20 ÷ 42 against the query, and the row saved later wins.
    ASSERT_TRUE(qb::save(q + "一", "答案：旧"));
    ASSERT_TRUE(qb::save(q + "二", "答案：新"));
    const auto hit = qb::lookup(q + "三");
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->answer, "新");
    EXPECT_DOUBLE_EQ(hit->score, 0.952);  // 40 ÷ 42 = 0.95238…
}

TEST_F(Bank, CandidatesComeFromTheLengthWindow) {
    // A query of 10 characters looks at stored questions of 7 to 15.
    const std::string query = std::string("一二三四五六七八九十");
    struct Case {
        const char* stored;
        bool found;
    };
    // At a threshold of 0.5 the two outside cases would pass on score alone: 6 shared characters
    // give 12 ÷ 16 = 0.75, and 10 shared with a stored length of 16 give 20 ÷ 26 = 0.77. Their
    // misses therefore come from the window.
    const Case cases[] = {
        {"一二三四五六", false},                    // 6: outside
        {"一二三四五六七", true},                   // 7 of 10 shared: 14 ÷ 17 = 0.82 < 0.86 …
        {"一二三四五六七八九十甲乙丙丁戊", true},   // 15
        {"一二三四五六七八九十甲乙丙丁戊己", false},  // 16: outside
    };
    for (const auto& c : cases) {
        // A row left from an earlier case would lie inside the window and turn the last case into
        // a hit.
        ASSERT_TRUE(qb::clear());
        ASSERT_TRUE(qb::save(std::string(c.stored), "答案：X"));
        // … so ask with a threshold low enough that only the window decides.
        EXPECT_EQ(qb::lookup(query, 0.5).has_value(), c.found) << c.stored;
    }
}

TEST_F(Bank, ListingSearchesWithABoundKeyword) {
    ASSERT_TRUE(qb::save("第一题：增长了50%以上吗", "答案：是"));
    ASSERT_TRUE(qb::save("第二题：500个苹果怎么分", "答案：平分"));
    ASSERT_TRUE(qb::save("第三题：没有数字的题目", "答案：O'Brien"));
    EXPECT_EQ(qb::items().size(), 3u);
    EXPECT_EQ(qb::items().front().q_text, "第三题：没有数字的题目");  // newest first
    EXPECT_EQ(qb::items({}, 2).size(), 2u);
    // Matches "50%" and also "500", because the typed sign stands for any text after 50.
    EXPECT_EQ(qb::items("50%").size(), 2u);  // % typed by the user is a wildcard
    // This text occurs only in an answer, so the search covers answers too, and it ignores the
    // case of Latin letters.
    EXPECT_EQ(qb::items("o'brien").size(), 1u);
    // As a bound value the quote is ordinary text to look for and cannot end the SQL string.
    EXPECT_EQ(qb::items("' OR 1=1 --").size(), 0u);
    EXPECT_EQ(qb::stats().count, 3);  // the table is intact
}

TEST_F(Bank, ManualEditsAndAdds) {
    ASSERT_TRUE(qb::save("原来的题目文字", "答案：A"));
    ASSERT_TRUE(qb::save("另一道题目文字", "答案：B"));
    const auto items = qb::items();
    // The list starts with the newest row, so the question saved first is at index 1.
    const std::int64_t other = items[0].id, mine = items[1].id;
    // An old sync time: every edit must move it to now, or sync would lose the edit.
    set_upd(mine, 1000);
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();

    // After normalising, the new text equals the other row's question. The edit is refused as a
    // whole and the old text stays, as the next line checks.
    EXPECT_EQ(qb::update(mine, "另一道 题目文字！", "C", ""), (qb::Result{false, "题库里已有同样的题目"}));
    EXPECT_EQ(column(mine, "q_text"), "原来的题目文字");
    // Only a space and punctuation, which leaves nothing after normalising.
    EXPECT_EQ(qb::update(mine, " 。", "C", ""), (qb::Result{false, "题目不能为空"}));
    // Outer spaces are trimmed from the fields before they are stored.
    EXPECT_EQ(qb::update(mine, " 改过的题目 ", " C ", " 因为 ", std::string("判断题")), (qb::Result{true, "已保存"}));
    EXPECT_EQ(column(mine, "q_text"), "改过的题目");
    EXPECT_EQ(column(mine, "answer"), "C");
    EXPECT_EQ(column(mine, "qtype"), "判断题");
    EXPECT_GE(upd(mine), before);
    // Set back once more, because the update above has already moved the time and would hide a
    // set_type() that forgets to.
    set_upd(mine, 1000);
    ASSERT_TRUE(qb::set_type(mine, "填空题"));
    EXPECT_GE(upd(mine), before);

    const auto added = qb::add_manual("手动加的题目", "D", "解析", "简答题");
    ASSERT_TRUE(added.ok);
    EXPECT_EQ(added.message, "已添加");
    EXPECT_GE(upd(*added.id), before);
    EXPECT_EQ(column(*added.id, "source"), "manual");
    // Unlike save(), which takes over the new answer for a known question, adding by hand refuses
    // a duplicate and returns no id.
    const auto again = qb::add_manual("手动加的题目。", "E", "");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "题库里已有同样的题目");
    EXPECT_FALSE(again.id.has_value());
    EXPECT_EQ(qb::add_manual("？", "E", "").message, "题目不能为空");

    // Two saved, one added and one deleted leaves the two rows counted below. Updating the deleted
    // id must fail and not create the row again.
    ASSERT_TRUE(qb::delete_item(other));
    EXPECT_EQ(qb::update(other, "已删的题目", "A", "").first, false) << "a deleted row is not saved";
    EXPECT_EQ(qb::stats().count, 2);
    ASSERT_TRUE(qb::clear());
    EXPECT_EQ(qb::stats().count, 0);
    EXPECT_EQ(qb::stats().hits, 0);
}

TEST_F(Bank, WritersOnSeveralThreadsAllLand) {
    // The scan worker, the GUI and sync write at once; each waits its turn.
    auto writer = [](int base) {
        int ok = 0;
        for (int i = 0; i < 100; ++i)
            ok += qb::save("并发写入的题目编号" + std::to_string(base + i), "答案：A") ? 1 : 0;
        return ok;
    };
    int a = 0, b = 0;
    std::thread ta([&] { a = writer(0); }), tb([&] { b = writer(1000); });
    for (int i = 0; i < 30; ++i) qb::lookup(std::string("并发写入的题目编号7"));
    // Both counters are written by the threads and may be read only after the joins.
    ta.join();
    tb.join();
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 100);
    EXPECT_EQ(qb::stats().count, 200);
}

TEST_F(Bank, ADamagedFileFailsQuietly) {
    QFile f(QString::fromStdString(qb::db_path()));
    // Overwrites the bank that SetUp created. The content has no SQLite header, so each call below
    // has to return its failure or empty value, without an exception reaching the test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_FALSE(qb::save("损坏的数据库文件", "答案：A"));
    EXPECT_FALSE(qb::lookup("损坏的数据库文件").has_value());
    EXPECT_TRUE(qb::items().empty());
    EXPECT_EQ(qb::stats().count, 0);
    EXPECT_FALSE(qb::add_manual("损坏的数据库文件", "A", "").ok);
}

// A file the bank cannot use is named, and stays byte for byte as it was
// whatever is asked of the bank afterwards.
TEST_F(Bank, ADamagedOrForeignFileIsToldAndLeftAsItIs) {
    const QString path = QString::fromStdString(qb::db_path());
    // Reads the raw file without SQLite, so the comparison covers the file itself and not just its
    // rows.
    auto bytes = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    auto write = [&path](const QByteArray& b) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* told;
    };
    const Case cases[] = {
        {"no database at all", [&] { write(QByteArray(4096, 'x')); }, "题库文件已损坏，读不出题目（file is not a database）"},
        {"a bank whose table list is overwritten",
         [&] {
             ASSERT_TRUE(qb::init_db());
             ASSERT_TRUE(qb::save("损坏之前存进去的题目", "答案：A"));
             QByteArray b = bytes();
             // An SQLite file starts with a header of 100 bytes. Keeping it while overwriting the
             // rest of the first 4096 bytes leaves a file that still looks like a database but
             // whose table list cannot be read.
             for (int i = 100; i < 4096; ++i) b[i] = '\x55';
             write(b);
         },
         "题库文件已损坏，读不出题目（"},
        {"another program's questions table",
         [&] {
             // Only the table name matches the bank's. The message leaves out qtype and upd, since
             // an older bank file may lack those and is migrated, as an earlier test shows.
             sqlite_db::Connection db(path.toStdString());
             ASSERT_TRUE(db.exec("CREATE TABLE questions(id INTEGER PRIMARY KEY, title TEXT, body TEXT)"));
             ASSERT_TRUE(db.exec("INSERT INTO questions(title, body) VALUES('别人的数据', '不能动')"));
         },
         "题库文件里的 questions 表不是本程序建的（缺少 norm、q_text、answer、solution、source、hits、created、used 列），没有改动它"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of SetUp or of the previous case, so that make() starts from
        // nothing.
        ASSERT_TRUE(QFile::remove(path));
        c.make();
        // Taken after the case is built and before the bank is called, so any write by the calls
        // below shows up as a difference.
        const QByteArray before = bytes();

        EXPECT_FALSE(qb::init_db());
        const std::string told = qb::file_problem();
        // Compares the start only, because what follows depends on the case and includes the path.
        EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
        EXPECT_NE(told.find(qb::db_path()), std::string::npos) << "names the file";
        EXPECT_FALSE(qb::save("损坏以后想存的题目", "答案：B"));
        // Functions that return a message must repeat the stored reason word for word. Those that
        // return a bool can only say false.
        EXPECT_EQ(qb::add_manual("损坏以后想加的题目", "B", "").message, told);
        EXPECT_EQ(qb::update(1, "损坏以后想改的题目", "B", ""), (qb::Result{false, told}));
        EXPECT_FALSE(qb::set_type(1, "判断题"));
        EXPECT_FALSE(qb::delete_item(1));
        EXPECT_FALSE(qb::clear());
        QFile md(home.root() + "/one.md");
        ASSERT_TRUE(md.open(QIODevice::WriteOnly));
        md.write("1. 损坏以后想导入的题目\n答案：C\n");
        md.close();
        const auto imported = qb::import_md_txt(md.fileName().toStdString());
        EXPECT_FALSE(imported.ok);
        EXPECT_EQ(imported.message, told);
        EXPECT_EQ(qb::export_csv((home.root() + "/out.csv").toStdString()).message, told);
        EXPECT_EQ(qb::stats().count, 0);
        // Comes after both the reading and the writing calls, so none of them may have recreated,
        // repaired or migrated the file.
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(qb::file_problem(), told) << "still the first word on it";
    }
    // Moved away, the bank starts afresh.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(qb::init_db());
    EXPECT_EQ(qb::file_problem(), "");
    EXPECT_TRUE(qb::save("移走以后存进去的题目", "答案：D"));
}

TEST_F(Bank, ALockHeldPastTheTimeOutGivesFailureValues) {
    ASSERT_TRUE(qb::save("锁住之前存进去的题目", "答案：A"));
    // Stays open until the rollback, and the lock belongs to this connection.
    sqlite_db::Connection other(qb::db_path());
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));  // another program holds the file
    EXPECT_FALSE(qb::save("锁住期间想存的题目", "答案：B"));  // waits its five seconds, then gives up
    // Releases the lock. The save after it shows that a timed-out write does not block later ones,
    // and the count of 2 shows that the refused question was not stored afterwards.
    other.exec("ROLLBACK");
    EXPECT_TRUE(qb::save("锁放开以后再存的题目", "答案：C"));
    EXPECT_EQ(qb::stats().count, 2);
}

// An import (or a sync merge) holds the write lock for a while: a lookup
// still reads, exact and similar hits alike; only the hit's count waits.
TEST_F(Bank, ALookupReadsWhileAnotherWriterHoldsTheBank) {
    ASSERT_TRUE(qb::save("光合作用发生在叶绿体的哪个部位", "答案：类囊体"));
    ASSERT_TRUE(qb::save(kShared + kStoredTail, "答案：B"));
    sqlite_db::Connection writer(qb::db_path());
    // IMMEDIATE takes the write lock but still lets other connections read, unlike the EXCLUSIVE
    // lock in the test above.
    ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE"));
    const auto exact = qb::lookup("光合作用发生在叶绿体的哪个部位");
    ASSERT_TRUE(exact.has_value()) << "the exact hit is read under the lock";
    EXPECT_EQ(exact->answer, "类囊体");
    // A query without a match has to search the similar questions too, and this must also finish
    // while the lock is held.
    EXPECT_FALSE(qb::lookup("一道题库里完全没有的新题目").has_value());
    writer.exec("ROLLBACK");
    // Runs after the rollback, so its hit can be written and the column read below must show
    // exactly one.
    const auto similar = qb::lookup(kShared + kQueryTail);
    ASSERT_TRUE(similar.has_value());
    EXPECT_EQ(similar->answer, "B");
    EXPECT_EQ(column(similar->id, "hits"), "1") << "a hit counts once the bank is free";
}
