/*
 * Exercises a history kept as one JSON object per line: appending, reading back newest first,
 * rewriting with a backup, and dropping near-duplicates. Most tests put a file in place, call the
 * history functions and compare the file or the entries read back. The deduplication tests pass a
 * list straight to dedupe_history, where order matters: the first of two similar entries is the
 * one kept, so lists go in newest first. The last test checks the fast deduplication against a
 * slow pairwise rule written out inside it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <random>
#include <thread>

#include "config_store/history.h"
#include "question_text/question_text.h"
#include "similarity/similarity.h"
#include "test_env.h"
#include "unicode/unicode.h"

using test_support::read_text;
using test_support::ScopedHome;
using test_support::write_text;

namespace cs = config_store;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own home and no
// history file.
class History : public ::testing::Test {
protected:
    QString log() const { return home.appdata() + "/Solvara/history.jsonl"; }
    // Entries made without a time share the same one, so a test that tells entries apart by "t"
    // has to pass its own.
    Json entry(const std::string& q, const std::string& a, const std::string& t = "2026-01-01 08:00:00") const {
        return cs::history_entry(q, a, 0, false, false, t);
    }
    ScopedHome home;
};

}  // namespace

TEST_F(History, LinesAreWrittenExactlyInOrder) {
    // The three entries differ in how cost is given: 1.5, integer 0 and 0.0 must come out as
    // written, 0 and 0.0 staying distinct. The "fixed" and "sync" keys appear only when their flag
    // is true.
    ASSERT_TRUE(cs::append_history(cs::history_entry("题目 “一”", "答案：A", 1.5, false, false, "2026-01-02 03:04:05")));
    ASSERT_TRUE(cs::append_history(cs::history_entry("改正的题", "答案：B", 0, true, false, "2026-01-02 03:04:06")));
    ASSERT_TRUE(cs::append_history(cs::history_entry("同步来的", "答案：C", 0.0, false, true, "2026-01-02 03:04:07")));
    EXPECT_EQ(read_text(log()),
              "{\"t\": \"2026-01-02 03:04:05\", \"q\": \"题目 “一”\", \"a\": \"答案：A\", \"cost\": 1.5}\n"
              "{\"t\": \"2026-01-02 03:04:06\", \"q\": \"改正的题\", \"a\": \"答案：B\", \"cost\": 0, \"fixed\": true}\n"
              "{\"t\": \"2026-01-02 03:04:07\", \"q\": \"同步来的\", \"a\": \"答案：C\", \"cost\": 0.0, \"sync\": true}\n");
    // Without a time argument the entry is stamped by the function itself; 19 is the length of
    // "2026-01-02 03:04:05".
    const Json now = cs::history_entry("q", "a", 0);
    EXPECT_EQ(json::str_of(now, "t").size(), 19u);
}

TEST_F(History, ReadingSkipsBadLinesAndGivesTheNewestFirst) {
    EXPECT_TRUE(cs::load_history().empty());  // no file
    // Of six lines three survive. The array is valid JSON but not an object; the line ending in
    // \r\n, the unknown key and the missing final newline must do no harm.
    write_text(log(),
               "{\"t\": \"1\", \"q\": \"一\", \"a\": \"A\", \"cost\": 0}\n"
               "not json\n"
               "   \n"
               "[1, 2]\n"
               "{\"t\": \"2\", \"q\": \"二\", \"a\": \"B\", \"cost\": 0, \"extra\": 1}\r\n"
               "{\"t\": \"3\", \"q\": \"三\", \"a\": \"C\", \"cost\": 0}");
    const auto all = cs::load_history();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["t"], "3");
    EXPECT_EQ(all[2]["t"], "1");
    // The limit counts from the newest end, so 2 gives "3" and "2", not the first two lines of the
    // file.
    const auto two = cs::load_history(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]["t"], "2");
}

TEST_F(History, ADamagedLineCostsOnlyThatLine) {
    auto line = [](const char* t) {
        return "{\"t\": \"" + std::string(t) + "\", \"q\": \"一道正常的历史题目内容" + t + "\", \"a\": \"答案：A\", \"cost\": 0}";
    };
    // The brackets balance, so this is well-formed JSON and depth alone is the reason to drop it.
    const std::string deep = std::string(80000, '[') + std::string(80000, ']');
    struct Case {
        const char* name;
        std::string damaged;  // the line between entries 1 and 3
        std::vector<std::string> times;
    };
    const Case cases[] = {
        {"a NUL byte inside a line", line("2").insert(20, 1, '\0'), {"3", "1"}},
        {"a line of NUL bytes", std::string(64, '\0'), {"3", "1"}},
        {"NUL bytes left before a line by a crash", std::string(16, '\0') + line("2"), {"3", "2", "1"}},
        {"a line cut off, the next glued on", line("x").substr(0, 40) + line("2"), {"3", "2", "1"}},
        {"nested too deep to copy", "{\"t\": \"2\", \"q\": " + deep + "}", {"3", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = line("1") + "\n" + c.damaged + "\n" + line("3") + "\n";
        QDir().mkpath(QFileInfo(log()).absolutePath());
        // Written as raw bytes with an explicit length, because the text contains NUL bytes that
        // would end a C string early.
        QFile f(log());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        // Pass 0 reads the damaged file and then cleans it; pass 1 reads what the clean wrote, so
        // an entry rescued in memory but written back badly shows up there.
        for (int pass = 0; pass < 2; ++pass) {  // and after a clean, which rewrites the file from what it read
            std::vector<std::string> times;
            for (const Json& e : cs::load_history()) times.push_back(json::str_of(e, "t"));
            EXPECT_EQ(times, c.times) << "pass " << pass;
            ASSERT_TRUE(cs::clean_history(false, false).has_value());
        }
    }
}

TEST_F(History, RewriteKeepsABackupOfTheOldFile) {
    write_text(log(), "old line one\n{\"t\": \"1\", \"q\": \"q\", \"a\": \"a\", \"cost\": 0}\n");
    ASSERT_TRUE(cs::write_history({entry("新的", "答案：新")}));
    // The backup is a copy of the bytes, not of the parsed entries: the line that is not JSON is
    // in it too.
    EXPECT_EQ(read_text(log() + ".bak"), "old line one\n{\"t\": \"1\", \"q\": \"q\", \"a\": \"a\", \"cost\": 0}\n");
    EXPECT_EQ(cs::load_history().size(), 1u);
    ASSERT_TRUE(cs::clear_history());
    EXPECT_EQ(read_text(log()), "");
    EXPECT_TRUE(cs::load_history().empty());
}

TEST_F(History, DedupeKeepsTheNewestOfNearDuplicates) {
    const std::string q = "下列关于细胞膜结构的叙述中，正确的是哪一项";
    const std::vector<Json> newest_first = {
        entry(q + "\n查看解析", "答案：B 磷脂双分子层", "2026-01-03 00:00:00"),
        entry("下列关于细胞膜结构的叙述中, 正确的是哪一项？", "答案：B", "2026-01-02 00:00:00"),  // punctuation only
        entry("完全不同的另一道题目，讲的是地理", "答案：C", "2026-01-01 00:00:00"),
    };
    const auto [kept, dropped] = cs::dedupe_history(newest_first);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(kept[0]["t"], "2026-01-03 00:00:00");
}

TEST_F(History, DedupeCatchesACaptureOfOnlyTheBeginning) {
    const std::string head = "甲乙丙丁戊己庚辛壬癸";        // 10 characters
    const std::string thirty = head + "子丑寅卯辰巳午未申酉一二三四五六七八九十";  // 30
    const std::string thirty_one = thirty + "百";
    struct Case {
        std::string kept_key;
        bool duplicate;
    };
    // The length limit is the larger of 20 and half the key being tested, here 20 for a key of 10.
    // Against 30 characters the gap is 20 and the key is compared with the first 12, sharing 10;
    // against 31 the gap is 21.
    const Case cases[] = {{thirty, true}, {thirty_one, false}};  // 20 ÷ 22 ≈ 0.91; 31: too far apart to compare
    for (const auto& c : cases) {
        const auto [kept, dropped] =
            cs::dedupe_history({entry(c.kept_key, "答案：A"), entry(head, "答案：A")}, true, 0.82);
        EXPECT_EQ(dropped, c.duplicate ? 1 : 0) << c.kept_key;
    }
}

TEST_F(History, DedupeCountsACharacterRepeatedHundredsOfTimes) {
    // Keys of a long repeated character (an OCR run over a ruled line or a
    // table) that differ in one character are near-duplicates: 0.999.
    std::string run;
    // With the tail of eight, 408 characters are shared by keys of 409 and 408, giving 816 ÷ 817.
    // A shortcut that ignored very frequent characters would see only the tail and miss the pair.
    for (int i = 0; i < 400; ++i) run += "一";
    const std::string tail = "下列说法正确的是";
    const auto [kept, dropped] = cs::dedupe_history({entry(run + tail + "甲", "答案：A"), entry(run + tail, "答案：A")});
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(dropped, 1);
}

TEST_F(History, CleaningRewritesTheFileAndCounts) {
    const auto zeros = cs::clean_history();
    ASSERT_TRUE(zeros.has_value());
    // A missing file is a success with zero counts, not a failure, and the clean creates neither a
    // log nor a backup.
    EXPECT_EQ(zeros->before + zeros->after + zeros->removed + zeros->dups, 0);
    EXPECT_FALSE(QFile::exists(log()));
    EXPECT_FALSE(QFile::exists(log() + ".bak"));

    const QString original =
        "{\"t\": \"1\", \"q\": \"一道正常的历史题目内容\", \"a\": \"答案：A\", \"cost\": 0}\n"
        "damaged line\n"
        "{\"t\": \"2\", \"q\": \"一道正常的历史题目内容。\", \"a\": \"答案：A\", \"cost\": 0}\n"
        "{\"t\": \"3\", \"q\": \"看不清的题目内容很长\", \"a\": \"无法确定题目内容\", \"cost\": 0}\n"
        "{\"t\": \"4\", \"q\": \"开始识别 框选区域 的界面文字\", \"a\": \"答案：B\", \"cost\": 0}\n"
        "{\"t\": \"5\", \"q\": \"另一道完全不同的题目\", \"a\": \"答案：C\", \"cost\": 0}\n";
    write_text(log(), original);
    const auto counts = cs::clean_history();
    ASSERT_TRUE(counts.has_value());
    // The damaged line is not counted in before. Entries 1, 3 and 4 go: the older variant, an
    // answer that could not be determined, and captured interface text. dups counts these three
    // together, not just the variant.
    EXPECT_EQ(counts->before, 5);
    EXPECT_EQ(counts->after, 2);
    EXPECT_EQ(counts->removed, 3);
    EXPECT_EQ(counts->dups, 3);
    EXPECT_EQ(read_text(log() + ".bak"), original);
    const auto left = cs::load_history();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]["t"], "5");
    EXPECT_EQ(left[1]["t"], "2");  // the newer of the two variants
    EXPECT_FALSE(read_text(log()).contains("damaged"));

    // Without deduplication nothing is dropped, only damaged lines go.
    write_text(log(), original);
    const auto plain = cs::clean_history(true, false);
    EXPECT_EQ(plain->after, 5);
    EXPECT_EQ(plain->removed, 0);
}

TEST_F(History, AFailedRewriteIsReportedAndLosesNothing) {
    write_text(log(), "{\"t\": \"1\", \"q\": \"q\", \"a\": \"a\", \"cost\": 0}\n");
    // A folder in the way of the backup makes the rewrite fail.
    QDir().mkpath(log() + ".bak/blocked");
    EXPECT_FALSE(cs::clean_history().has_value());
    // The log must still be whole, so the backup has to succeed before the old file is replaced.
    EXPECT_EQ(read_text(log()), "{\"t\": \"1\", \"q\": \"q\", \"a\": \"a\", \"cost\": 0}\n");
}

TEST_F(History, AppendsDuringACleanAreNotLost) {
    for (int i = 0; i < 200; ++i)
        cs::append_history(entry("清理时已有的题目编号" + std::to_string(i), "答案：A"));
    // An append that falls between a clean's reading and its rewriting would vanish if the two did
    // not exclude each other.
    std::thread appender([&] {
        for (int i = 0; i < 100; ++i) cs::append_history(entry("清理期间追加的题目编号" + std::to_string(i), "答案：B"));
    });
    // Deduplication is off because the texts differ only in their number and would be merged,
    // which would spoil the count below.
    for (int i = 0; i < 5; ++i) cs::clean_history(true, false);
    appender.join();
    // 200 entries from before plus 100 from the thread; the limit of 1000 is there so that reading
    // does not cut the list short.
    EXPECT_EQ(cs::load_history(1000).size(), 300u);
}

TEST_F(History, DedupeShortcutsNeverChangeTheResult) {
    // The plain rule, every pair compared in full, against the real one on
    // OCR-like variants: typos, cut-off captures, extra lines.
    auto plain = [](const std::vector<Json>& items, double threshold) {
        // Holds the keys of kept entries only, so a dropped entry cannot cause a later one to be
        // dropped.
        std::vector<std::u32string> keys;
        int dropped = 0;
        for (const Json& it : items) {
            const std::string q = json::str_of(it, "q");
            // Converted to UTF-32 so that lengths and cuts count characters, not UTF-8 bytes.
            const auto n = unicode::to_u32(question_text::norm_key(q));
            bool dup = false;
            for (const auto& k : keys) {
                const size_t diff = n.size() > k.size() ? n.size() - k.size() : k.size() - n.size();
                // The limit follows the key being tested, not the kept one, so order matters: 60
                // characters against a kept 35 differ by 25 and are compared (limit 30), while 35
                // against a kept 60 are not (limit 20).
                if (double(diff) > std::max(20.0, double(n.size()) / 2)) continue;
                const auto& s = n.size() <= k.size() ? n : k;
                const auto& l = n.size() <= k.size() ? k : n;
                // The second ratio sets the shorter key against the head of the longer one, two
                // characters longer than itself, which is how a cut-off capture still scores high.
                if (std::max(similarity::ratio(n, k), similarity::ratio(s, l.substr(0, s.size() + 2))) >= threshold) {
                    dup = true;
                    break;
                }
            }
            if (dup) ++dropped; else keys.push_back(n);
        }
        return dropped;
    };
    // The fixed seed repeats the same sequence of numbers, so a failure can be reproduced.
    std::mt19937 rng(3);
    const std::u32string pool = U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高";
    auto random_text = [&](int n) {
        std::u32string s;
        for (int i = 0; i < n; ++i) s += pool[rng() % pool.size()];
        return s;
    };
    std::vector<Json> items;
    std::vector<std::u32string> bases;
    for (int i = 0; i < 300; ++i) {
        std::u32string q;
        // The empty check comes first because picking a base below takes a remainder by
        // bases.size(), which must not be zero.
        if (bases.empty() || rng() % 2) {
            q = random_text(10 + static_cast<int>(rng() % 50));
            bases.push_back(q);
        } else {
            q = bases[rng() % bases.size()];
            switch (rng() % 3) {
                case 0: q[rng() % q.size()] = pool[rng() % pool.size()]; break;  // one misread character
                // Keeps five to nine tenths, but at least 8 characters: 20 at seven tenths leaves
                // 14, 10 at five tenths leaves 8.
                case 1: q = q.substr(0, std::max<size_t>(8, q.size() * (5 + rng() % 5) / 10)); break;  // cut off
                default: q += random_text(static_cast<int>(rng() % 12)); break;
            }
        }
        items.push_back(entry(unicode::to_utf8(q), "答案：A"));
    }
    const int expected = plain(items, 0.82);
    // With few duplicates the two counts could agree by accident and prove little.
    EXPECT_GT(expected, 50) << "the variants must really overlap";
    // No threshold is passed, so this also ties the default to the 0.82 used for the expected
    // count.
    EXPECT_EQ(cs::dedupe_history(items, false).second, expected);

    // Other thresholds (the index counts characters below 2/3, pairs of
    // them above), with keys short enough to be compared directly.
    for (int i = 0; i < 120; ++i) {
        std::u32string q = random_text(1 + static_cast<int>(rng() % 14));
        if (i % 3) q[rng() % q.size()] = pool[rng() % pool.size()];
        items.push_back(entry(unicode::to_utf8(q), "答案：A"));
        // Adds a cut-off copy of every fourth key: 14 characters leave 8, while a single character
        // stays as it is.
        if (i % 4 == 0) items.push_back(entry(unicode::to_utf8(q.substr(0, 1 + q.size() / 2)), "答案：A"));
    }
    // Which entries are kept depends on order, so shuffling lets short and long keys, and cut
    // copies and their sources, meet either way round.
    std::shuffle(items.begin(), items.end(), rng);
    // At 1.0 only equal keys are duplicates, since the head of a longer key is always at least one
    // character longer than the shorter key.
    for (const double threshold : {0.3, 0.6, 0.7, 0.82, 0.9, 1.0})
        EXPECT_EQ(cs::dedupe_history(items, false, threshold).second, plain(items, threshold)) << threshold;
}
