// Views, attempts, exclusions and the dashboard that sums them up.

#include <gtest/gtest.h>

#include "server_process.h"

namespace server_test {
namespace {

using Dashboard = ServiceTest;

const Json kPaper = Json::parse(R"({"title": "第三章测验", "total": 10, "questions": [{"stem": "1"}, {"stem": "2"}]})");

TEST_P(Dashboard, SumsScriptedViewsAndAttempts) {
    const std::string code = publish_owned(kPaper, "owner-key-1");
    for (const char* uid : {"u1", "u1", "u2", "u3"}) ASSERT_EQ(post("/api/view", {{"code", code}, {"uid", uid}}).body["ok"], true);
    const struct {
        const char* uid;
        const char* device;
        double score, dur;
    } attempts[] = {
        {"u1", "Android · 微信", 6, 100},
        {"u1", "Android · Chrome", 8, 50},
        {"u2", "Windows · Edge", 9.5, 30},
        {"u3", "iOS · Safari", 2, 10},
    };
    for (const auto& a : attempts)
        ASSERT_EQ(post("/api/attempt", {{"code", code}, {"uid", a.uid}, {"device", a.device}, {"score", a.score},
                                        {"total", 10}, {"dur", a.dur}})
                      .body["ok"],
                  true);
    ASSERT_EQ(post("/api/dash/exclude", {{"code", code}, {"key", "owner-key-1"}, {"uid", "u3"}, {"ex", true}}).body["ok"],
              true);

    const Answer dash = get("/api/dash?code=" + code + "&key=owner-key-1");
    ASSERT_EQ(dash.status, 200) << dash.text;
    const Json& d = dash.body;
    EXPECT_EQ(d["ok"], true);
    EXPECT_EQ(d["title"], "第三章测验");
    EXPECT_EQ(d["questions"], 2);
    EXPECT_EQ(d["total"], 10);
    // The excluded u3 is left out of the summary but still listed.
    EXPECT_EQ(d["summary"], (Json{{"views", 3}, {"visitors", 2}, {"users", 2}, {"attempts", 3},
                                  {"avgScore", 7.83}, {"avgDur", 60}}));
    ASSERT_EQ(d["users"].size(), 3u);
    const Json& u1 = d["users"][0];
    EXPECT_EQ(u1["uid"], "u1");
    EXPECT_EQ(u1["device"], "Android · Chrome");  // of the latest attempt
    EXPECT_EQ(u1["count"], 2);
    EXPECT_EQ(u1["avg"], 7);
    EXPECT_EQ(u1["best"], 8);
    EXPECT_EQ(u1["avgDur"], 75);
    EXPECT_EQ(u1["ex"], false);
    EXPECT_LE(u1["first"].get<std::int64_t>(), u1["last"].get<std::int64_t>());
    EXPECT_GT(u1["first"].get<std::int64_t>(), 1'600'000'000'000);
    EXPECT_EQ(d["users"][2]["uid"], "u3");
    EXPECT_EQ(d["users"][2]["ex"], true);

    // Newest first.
    ASSERT_EQ(d["recent"].size(), 4u);
    EXPECT_EQ(d["recent"][0]["d"], "iOS · Safari");
    EXPECT_EQ(d["recent"][0]["score"], 2);
    EXPECT_EQ(d["recent"][0]["total"], 10);
    EXPECT_EQ(d["recent"][0]["dur"], 10);
    EXPECT_EQ(d["recent"][3]["d"], "Android · 微信");
    EXPECT_GE(d["recent"][0]["t"].get<std::int64_t>(), d["recent"][3]["t"].get<std::int64_t>());

    // Taking the exclusion back counts u3 again.
    post("/api/dash/exclude", {{"code", code}, {"key", "owner-key-1"}, {"uid", "u3"}, {"ex", false}});
    const Json again = get("/api/dash?code=" + code + "&key=owner-key-1").body;
    EXPECT_EQ(again["summary"]["users"], 3);
    EXPECT_EQ(again["summary"]["views"], 4);
    EXPECT_EQ(again["summary"]["visitors"], 3);
    EXPECT_EQ(again["summary"]["attempts"], 4);
}

TEST_P(Dashboard, RefusesWrongKeysAndUnknownPapers) {
    const std::string owned = publish_owned(kPaper, "owner-key-1");
    const std::string unclaimed = publish(kPaper);
    const struct {
        std::string query;
        int status;
        const char* message;
    } cases[] = {
        {"code=" + owned + "&key=owner-key-2", 403, nullptr},
        {"code=" + owned + "&key=", 403, nullptr},
        {"code=" + owned, 403, nullptr},
        {"code=" + unclaimed + "&key=anything", 403, nullptr},
        {"code=nosuchpaper&key=owner-key-1", 200, "no doc"},
    };
    for (const auto& c : cases) {
        const Answer a = get("/api/dash?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query;
        EXPECT_EQ(a.body["ok"], false) << c.query;
        if (c.message) {
            EXPECT_EQ(a.body["message"], c.message) << c.query;
        }
    }
    const Answer exclude = post("/api/dash/exclude", {{"code", owned}, {"key", "nope"}, {"uid", "u1"}, {"ex", true}});
    EXPECT_EQ(exclude.status, 403);
    EXPECT_EQ(post("/api/view", {{"code", "nosuchpaper"}, {"uid", "u"}}).body,
              (Json{{"ok", false}, {"message", "no doc"}}));
    EXPECT_EQ(post("/api/attempt", {{"code", "nosuchpaper"}, {"uid", "u"}, {"score", 1}}).body["ok"], false);
    // Fields the records need.
    EXPECT_EQ(post("/api/attempt", {{"code", owned}, {"uid", "u"}, {"score", "high"}}).status, 400);
    EXPECT_EQ(post("/api/view", {{"code", owned}}).status, 400);
}

INSTANTIATE_TEST_SUITE_P(Storage, Dashboard, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
