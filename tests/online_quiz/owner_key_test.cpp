// Owner keys, the list of published papers and the dashboard's time texts.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <set>
#include <string>

#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "online_quiz/dashboard.h"
#include "online_quiz/owner_key.h"
#include "test_env.h"

namespace {

// Also true for an empty key, which is why the tests check the length beside it.
bool in_alphabet(const std::string& key) {
    return key.find_first_not_of(online_quiz::kKeyAlphabet) == std::string::npos;
}

// The owner key a PC whose stored configuration holds `sync_key` uses.
std::string key_of_device(const std::string& sync_key) {
    // Must live until the key is derived: the update writes the configuration and load() reads it
    // back while this object exists. Each call makes its own, as two devices would.
    test_support::ScopedHome home;
    // An EXPECT, because the ASSERT macros of GoogleTest return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(config_store::update([&](Json& c) { c["sync_key"] = sync_key; }).first);
    return online_quiz::owner_key(config_store::key::sync_key(config_store::load()));
}

}  // namespace

TEST(OwnerKey, EveryDeviceOfOneSyncCodeDerivesTheSameKeyWhichIsNotTheSyncKey) {
    const std::string sync_key = "Zq7pX2mW9kR4";
    const std::string first = key_of_device(sync_key);
    const std::string second = key_of_device("  " + sync_key + "\n");  // stored trimmed or not
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), static_cast<size_t>(online_quiz::kDerivedKeyLength));
    EXPECT_TRUE(in_alphabet(first)) << first;
    // The owner key must not contain the sync key anywhere, which is stricter than the two being
    // different.
    EXPECT_EQ(first.find(sync_key), std::string::npos);
    EXPECT_NE(online_quiz::owner_key("Zq7pX2mW9kR5"), first) << "another sync key, another owner key";
    // Four characters are enough to derive from.
    EXPECT_EQ(online_quiz::owner_key("abcd"), online_quiz::owner_key("abcd"));
    EXPECT_NE(online_quiz::owner_key("abcd"), "abcd");
}

TEST(OwnerKey, WithoutAUsableSyncKeyEachPaperGetsEightRandomCharacters) {
    std::set<std::string> seen;
    // The length counts after trimming: " ab " has four characters but only two that count, so it
    // gets a random key, while "abcd" above is enough to derive one.
    for (const std::string sync_key : {"", "abc", "   ", " ab "}) {
        for (int i = 0; i < 20; ++i) {
            const std::string key = online_quiz::owner_key(sync_key);
            EXPECT_EQ(key.size(), static_cast<size_t>(online_quiz::kRandomKeyLength)) << sync_key;
            EXPECT_TRUE(in_alphabet(key)) << key;
            seen.insert(key);
        }
    }
    // Four inputs with 20 draws each; more than 75 distinct keys leaves room for up to four
    // repeats.
    EXPECT_GT(seen.size(), 75u) << "80 draws of 31^8 keys barely ever repeat";
}

TEST(PublishedPapers, NewestFirstWithAMissingTimeAsZero) {
    const Json cfg = Json::parse(R"({"papers": {
        "old": {"key": "k1", "title": "旧卷", "t": 1000},
        "notime": {"key": "k2", "title": ""},
        "new": {"key": "k3", "title": "新卷", "t": 5000.0},
        "nokey": {"title": "没有密钥", "t": 9000},
        "broken": "text"}})");
    const auto papers = online_quiz::published_papers(cfg);
    QStringList order;
    // Joins code, key and time, so one comparison covers order and content. The entry without a
    // key stays with an empty one, while the entry that is only a text is dropped.
    for (const auto& p : papers) order << p.code + ":" + p.key + ":" + QString::number(p.t);
    EXPECT_EQ(order, QStringList({"nokey::9000", "new:k3:5000", "old:k1:1000", "notime:k2:0"}));
    EXPECT_EQ(papers[1].title, "新卷");
    EXPECT_TRUE(online_quiz::published_papers(Json::object()).empty());
}

TEST(DashboardTexts, TimesAndDurations) {
    // Fractions are cut off, so 61.9 counts as 61 and 0.5 as nothing. Minutes do not roll over
    // into hours: 3725 = 62 * 60 + 5. A number inside a string is not accepted.
    const struct {
        Json seconds;
        const char* text;
    } durations[] = {
        {59, "59 秒"}, {60, "1 分 0 秒"}, {0, "-"}, {-5, "-"}, {61.9, "1 分 1 秒"},
        {3725, "62 分 5 秒"}, {Json(), "-"}, {"30", "-"}, {0.5, "-"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(online_quiz::duration_text(d.seconds), QString::fromUtf8(d.text)) << d.seconds.dump();

    EXPECT_EQ(online_quiz::time_text(0), "-");
    EXPECT_EQ(online_quiz::time_text(Json()), "-");
    EXPECT_EQ(online_quiz::time_text("1700000000000"), "-");
    // Built in the machine's local time zone and then turned into milliseconds, so the expected
    // text holds in whatever zone the test runs.
    const QDateTime local(QDate(2026, 3, 7), QTime(9, 5, 30));
    EXPECT_EQ(online_quiz::time_text(local.toMSecsSinceEpoch()), "03-07 09:05");
}
