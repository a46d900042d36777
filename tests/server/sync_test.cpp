// Sync codes, pulls and pushes: per-item last writer wins by `t`, the
// clock rules, devices, and the history cap.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "server_process.h"

namespace server_test {
namespace {

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Json bank_row(const std::string& k, const std::string& answer, std::int64_t t) {
    return {{"k", k}, {"q", "题 " + k}, {"a", answer}, {"s", "解析"}, {"ty", "选择题"}, {"t", t}};
}

// The entry of `list` whose `field` is `value`; null when there is none.
Json find(const Json& list, const char* field, const std::string& value) {
    for (const auto& item : list)
        if (item.value(field, "") == value) return item;
    return nullptr;
}

class Sync : public SyncCodeTest {
protected:
    Answer push(const Json& device, const Json& q, const Json& h = Json::array(), const Json& p = Json::array()) {
        return post("/api/sync", {{"code", code}, {"key", key}, {"q", q}, {"h", h}, {"p", p}, {"device", device}});
    }

    Answer pull() { return get("/api/sync?code=" + code + "&key=" + key); }
};

const Json kDeviceA = {{"id", "dev-aaaa"}, {"name", "书房电脑"}, {"os", "Windows"}};
const Json kDeviceB = {{"id", "dev-bbbb"}, {"name", "笔记本"}, {"os", "Linux"}};

TEST_P(Sync, NewCodesAreStrongAndKeysGuardThem) {
    EXPECT_TRUE(std::regex_match(code, std::regex("[a-z0-9]{8,}"))) << code;
    EXPECT_TRUE(std::regex_match(key, std::regex("[A-Za-z0-9_-]{20,}"))) << key;
    EXPECT_NE(post("/api/sync/new", Json::object()).body.value("code", ""), code);

    EXPECT_EQ(pull().body, (Json{{"ok", true}, {"q", Json::array()}, {"h", Json::array()}, {"p", Json::array()},
                                 {"dev", Json::object()}, {"message", ""}}));
    const Answer wrong_pull = get("/api/sync?code=" + code + "&key=" + key + "x");
    EXPECT_EQ(wrong_pull.status, 403);
    EXPECT_EQ(wrong_pull.body["ok"], false);
    const Answer wrong_push = post("/api/sync", {{"code", code}, {"key", "guess"}, {"q", Json::array({bank_row("k", "A", 1)})}});
    EXPECT_EQ(wrong_push.status, 403);
    EXPECT_EQ(pull().body["q"], Json::array());  // the refused push wrote nothing
    const Answer unknown = get("/api/sync?code=nosuchcode&key=" + key);
    EXPECT_EQ(unknown.body["ok"], false);
    EXPECT_FALSE(unknown.body.value("message", "").empty());
}

TEST_P(Sync, TwoDevicesMergeByTime) {
    const Answer a = push(kDeviceA, {bank_row("k1", "A", 1000), bank_row("k2", "B", 2000)},
                          Json::array({{{"id", "h1"}, {"t", 1000}, {"q", "问"}, {"a", "答"}}}),
                          Json::array({{{"code", "paper001"}, {"title", "旧标题"}, {"t", 1000}, {"key", "owner-a"}}}));
    ASSERT_EQ(a.body["ok"], true) << a.text;

    // B: a newer k1, a k2 of the same time (the stored copy stays), a new k3
    // and a newer record of the paper.
    const Answer b = push(kDeviceB, {bank_row("k1", "C", 1500), bank_row("k2", "D", 2000), bank_row("k3", "E", 10)},
                          Json::array({{{"id", "h2"}, {"t", 3000}, {"q", "问二"}, {"a", "答二"}}}),
                          Json::array({{{"code", "paper001"}, {"title", "新标题"}, {"t", 2000}, {"key", "owner-b"}}}));
    ASSERT_EQ(b.body["ok"], true) << b.text;
    const Json& q = b.body["q"];
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(find(q, "k", "k1"), bank_row("k1", "C", 1500));
    EXPECT_EQ(find(q, "k", "k2"), bank_row("k2", "B", 2000));
    EXPECT_EQ(find(q, "k", "k3"), bank_row("k3", "E", 10));
    EXPECT_EQ(b.body["h"].size(), 2u);
    EXPECT_EQ(b.body["h"][0]["id"], "h2");  // newest first
    EXPECT_EQ(b.body["p"], Json::array({{{"code", "paper001"}, {"title", "新标题"}, {"t", 2000}, {"key", "owner-b"}}}));

    // Both devices are registered under the code, each with its last sync.
    const Json& dev = b.body["dev"];
    ASSERT_EQ(dev.size(), 2u);
    EXPECT_EQ(dev["dev-aaaa"]["name"], "书房电脑");
    EXPECT_EQ(dev["dev-bbbb"]["os"], "Linux");
    EXPECT_GT(dev["dev-bbbb"]["ts"].get<std::int64_t>(), now_ms() - 60'000);

    // An older copy from A changes nothing, nor does a later echo of the
    // same content (it keeps its time, so other devices see no update); the
    // pull sees the merged bank.
    push(kDeviceA, Json::array({bank_row("k1", "A", 1000), bank_row("k2", "B", 9000)}));
    const Answer pulled = pull();
    EXPECT_EQ(find(pulled.body["q"], "k", "k1"), bank_row("k1", "C", 1500));
    EXPECT_EQ(find(pulled.body["q"], "k", "k2"), bank_row("k2", "B", 2000));
    EXPECT_EQ(pulled.body["q"].size(), 3u);
    EXPECT_EQ(pulled.body["h"].size(), 2u);
    EXPECT_EQ(pulled.body["p"][0]["key"], "owner-b");
}

TEST_P(Sync, ClockRules) {
    const std::int64_t now = now_ms();
    const std::int64_t hour = 3'600'000;
    ASSERT_EQ(push(kDeviceA, {bank_row("old", "A", now - 60'000), bank_row("edited", "A", now - 60'000)}).body["ok"],
              true);

    // Without the device's clock, a time in the future never replaces a
    // stored copy, though a new item is still taken.
    Json no_clock = kDeviceB;
    const Json b = push(no_clock, {bank_row("old", "FUTURE", now + hour), bank_row("new", "N", now + hour)}).body;
    EXPECT_EQ(find(b["q"], "k", "old")["a"], "A");
    EXPECT_EQ(find(b["q"], "k", "new")["a"], "N");

    // A device whose clock runs an hour ahead: its times are shifted back by
    // the measured skew, so its fresh edit wins and is stored at our time.
    Json ahead = kDeviceB;
    ahead["now"] = now_ms() + hour;
    const Json c = push(ahead, Json::array({bank_row("edited", "B", now + hour - 1000)})).body;
    ASSERT_EQ(c["ok"], true) << c.dump();
    const Json edited = find(c["q"], "k", "edited");
    EXPECT_EQ(edited["a"], "B");
    EXPECT_NEAR(static_cast<double>(edited["t"].get<std::int64_t>()), static_cast<double>(now - 1000), 10'000);

    // A clock that agrees with ours leaves the times exactly as sent.
    Json agreeing = kDeviceA;
    agreeing["now"] = now_ms();
    const Json d = push(agreeing, Json::array({bank_row("exact", "X", 123456)})).body;
    EXPECT_EQ(find(d["q"], "k", "exact")["t"], 123456);
}

TEST_P(Sync, HistoryAnswersHoldTheNewest500) {
    Json h = Json::array();
    for (int i = 1; i <= 600; ++i) h.push_back({{"id", "h" + std::to_string(i)}, {"t", i * 1000}, {"q", "q"}, {"a", "a"}});
    const Answer pushed = push(kDeviceA, Json::array(), h);
    ASSERT_EQ(pushed.body["ok"], true) << pushed.text.substr(0, 200);
    for (const Json& answer : {pushed.body, pull().body}) {
        const Json& got = answer["h"];
        ASSERT_EQ(got.size(), 500u);
        EXPECT_EQ(got.front()["id"], "h600");
        EXPECT_EQ(got.back()["id"], "h101");
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, Sync, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
