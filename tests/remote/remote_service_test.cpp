// The phone remote's HTTP interface on 127.0.0.1 without a desktop: the
// route table's answers and token rules, pairing and its limits, the
// request checks, and the service's start and stop.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pairing_guard.h"
#include "question_bank/question_bank.h"
#include "remote_client.h"
#include "fake_chat_server.h"
#include "held_port.h"
#include "remote_server.h"

using remote_test::Client;
using remote_test::Reply;
using remote_test::Service;

namespace {

// One row of the route table. `with_token` picks the paired token or an empty string; a `method`
// other than "GET" is sent as a POST with an empty JSON object as its body.
struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    bool with_token;
    int status;
    // Compared as a whole, so an extra or missing field in the answer fails the row, not just a
    // wrong value.
    Json body;  // the whole JSON answer expected
};

// The rows pin the order of the checks. A POST is checked for its token before its path is looked
// up, so an unlisted POST gives 403 without a token and 404 with one. An unlisted GET gives 404
// either way.
TEST(RemoteRoutes, StatusAndAnswerOfEachRouteByToken) {
    Service s;
    ASSERT_TRUE(s.ok()) << s.started.message;
    const std::string token = s.pair();
    ASSERT_EQ(token.size(), 24u);

    // Shared by the rows whose refusal carries this message. The preview route refuses with a bare
    // {"ok": false}, so its row spells the body out.
    const Json no_token = {{"ok", false}, {"message", "no token"}};
    const std::vector<RouteCase> cases = {
        {"windows without token", "GET", "/api/windows", false, 403, no_token},
        {"preview without token", "GET", "/api/preview?json=1", false, 403, {{"ok", false}}},
        {"unlisted GET", "GET", "/api/nothing", false, 404, {{"ok", false}}},
        {"unlisted GET with token", "GET", "/api/nothing", true, 404, {{"ok", false}}},
        {"unlisted POST", "POST", "/api/nothing", false, 403, no_token},
        {"unlisted POST with token", "POST", "/api/nothing", true, 404, {{"ok", false}}},
        {"target without token", "POST", "/api/target", false, 403, no_token},
        {"save without token", "POST", "/api/save", false, 403, no_token},
        {"ask without token", "POST", "/api/ask", false, 403, no_token},
        {"target: the primary screen", "POST", "/api/target", true, 200, {{"ok", true}, {"target", nullptr}}},
        {"save with nothing", "POST", "/api/save", true, 200, {{"ok", false}, {"message", "空内容"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string t = c.with_token ? token : "";
        // `c.method` is a C string; wrapping it in std::string makes == compare the text rather
        // than two pointers.
        const Reply r = std::string(c.method) == "GET" ? s.client().get(c.path, t) : s.client().post(c.path, Json::object(), t);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json, c.body) << r.body;
        EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
        EXPECT_EQ(r.cache_control, "no-store");
    }

    // A wrong token of the right length is no token.
    std::string wrong = token;
    // The replacement must differ from what is there: "Axyz" becomes "Bxyz" and "Qxyz" becomes
    // "Axyz". The length stays 24, so the refusal comes from the content and not the size.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(s.client().get("/api/windows", wrong).status, 403);

    // The page is served without a token, since a phone has to load it before it can pair.
    for (const char* path : {"/", "/index.html"}) {
        const Reply page = s.client().get(path);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
        EXPECT_EQ(page.cache_control, "no-store");
        EXPECT_NE(page.body.find("<title>Solvara 遥控搜题</title>"), std::string::npos);
    }
}

// `win` may come as text or as a number. Blanks around the text are dropped, so " 4194313 " is
// answered as the number 4194313, while "0", "" and a missing field are answered as null. Text
// that is no number is refused.
TEST(RemoteRoutes, TargetReadsEmptyAndZeroAsThePrimaryScreen) {
    Service s;
    ASSERT_TRUE(s.ok());
    const std::string token = s.pair();
    const std::vector<std::pair<Json, Json>> cases = {
        {{{"win", "0"}}, nullptr}, {{{"win", ""}}, nullptr}, {{{"win", " 4194313 "}}, 4194313},
        {Json::object(), nullptr}, {{{"win", 77}}, 77},
    };
    for (const auto& [body, target] : cases) {
        SCOPED_TRACE(json::dump_line(body));
        const Reply r = s.client().post("/api/target", body, token);
        EXPECT_EQ(r.json, (Json{{"ok", true}, {"target", target}}));
    }
    // The fallback is true, so an answer without an "ok" field fails this check instead of passing
    // as a refusal.
    EXPECT_EQ(json::bool_of(s.client().post("/api/target", {{"win", "abc"}}, token).json, "ok", true), false);
}

// An answer made of blanks counts as empty and must leave the bank untouched, so the count is
// checked before the real save. The saved question has blanks around it and is then looked up
// without them.
TEST(RemoteRoutes, SaveFilesQuestionAndAnswerInTheBank) {
    Service s;
    ASSERT_TRUE(s.ok());
    const std::string token = s.pair();
    const Reply blank = s.client().post("/api/save", {{"q", "一道题目的文字"}, {"a", "  "}}, token);
    EXPECT_EQ(blank.json, (Json{{"ok", false}, {"message", "空内容"}}));
    EXPECT_EQ(question_bank::stats().count, 0);

    const Reply saved = s.client().post("/api/save", {{"q", " 我国的首都是哪一座城市？ "}, {"a", "答案：B 北京"}}, token);
    EXPECT_EQ(saved.json, (Json{{"ok", true}}));
    const auto item = question_bank::lookup("我国的首都是哪一座城市？");
    ASSERT_TRUE(item.has_value());
    EXPECT_NE(item->answer.find("北京"), std::string::npos);
}

// The sync key is set with blanks around it and accepted without them. At most four requests here
// are wrong, one short of the five that lock a client; a further refused case could change the
// message the later ones get.
TEST(RemotePairing, CodeTrimmedSyncKeyAndEmptyCodes) {
    Service s(Json{{"sync_key", " sync-key-9 "}});
    ASSERT_TRUE(s.ok());
    const std::string code = s.code();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    // Pairing again in the same run hands out this same token, which the accepted cases below
    // compare with.
    const std::string token = s.pair();

    const Json refused = {{"ok", false}, {"token", ""}, {"message", "配对码不对"}};
    struct Case {
        const char* name;
        Json body;
        bool accepted;
    };
    // The wrong code has to differ from a random one: it is "000000", unless that is the code
    // drawn, and then "000001".
    const std::vector<Case> cases = {
        {"the code", {{"code", code}}, true},
        {"the code with blanks", {{"code", "  " + code + "\t"}}, true},
        {"the sync key", {{"code", "sync-key-9"}}, true},
        {"another code", {{"code", code == "000000" ? "000001" : "000000"}}, false},
        {"an empty code", {{"code", ""}}, false},
        {"no code", Json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused code is still answered with status 200; the outcome is in the body's `ok`.
        const Reply r = s.client().post("/api/pair", c.body);
        EXPECT_EQ(r.status, 200);
        if (c.accepted)
            EXPECT_EQ(r.json, (Json{{"ok", true}, {"token", token}, {"message", ""}}));
        else
            EXPECT_EQ(r.json, refused);
    }
    // A body that is no JSON object counts as an empty one.
    EXPECT_EQ(s.client().post("/api/pair", Json::array({1, 2})).json, refused);
}

// Trimmed, the key and the code sent are both empty and would match each other, so a blank key
// must count as no key at all.
TEST(RemotePairing, BlankSyncKeyNeverPairsAnEmptyCode) {
    Service s(Json{{"sync_key", "   "}});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(json::bool_of(s.client().post("/api/pair", {{"code", "   "}}).json, "ok", true), false);
}

// Two limits are run through in order: wrong codes per client address, which lock that address for
// a while, and wrong codes in total, which replace the code for everyone. The order matters,
// because the first client's wrong codes count towards the total.
TEST(RemotePairing, WrongCodesLockTheClientThenTheCodeIsRedrawn) {
    Service s;
    ASSERT_TRUE(s.ok());
    const std::string first_code = s.code();
    const std::string wrong = first_code == "999999" ? "999998" : "999999";

    for (int i = 0; i < remote_server::PairingGuard::kWrongPerClient; ++i)
        EXPECT_EQ(json::str_of(s.client().post("/api/pair", {{"code", wrong}}).json, "message"), "配对码不对");
    // Locked: even the right code is refused, in words that say for how long.
    const Reply locked = s.client().post("/api/pair", {{"code", first_code}});
    EXPECT_EQ(json::bool_of(locked.json, "ok", true), false);
    EXPECT_EQ(json::str_of(locked.json, "message"), "配对码错误次数太多，请 30 秒后再试");
    // Locking one client leaves the code alone, so phones at other addresses can still use it.
    EXPECT_EQ(s.code(), first_code);

    // Other addresses are not locked by it, and pair with the right code.
    Client other(s.port(), "127.0.0.2");
    EXPECT_EQ(json::bool_of(other.post("/api/pair", {{"code", first_code}}).json, "ok"), true);

    // Wrong codes from many addresses use the code up: a new one is drawn.
    const int clients = remote_server::PairingGuard::kWrongPerCode / remote_server::PairingGuard::kWrongPerClient;
    for (int c = 0; c < clients - 1; ++c) {
        Client from(s.port(), "127.0.0." + std::to_string(10 + c));
        for (int i = 0; i < remote_server::PairingGuard::kWrongPerClient; ++i) from.post("/api/pair", {{"code", wrong}});
    }
    const std::string second_code = s.code();
    EXPECT_NE(second_code, first_code);
    Client late(s.port(), "127.0.0.50");
    // The old code is now just a wrong one. It costs this address a single try, so the new code is
    // still accepted right after.
    EXPECT_EQ(json::str_of(late.post("/api/pair", {{"code", first_code}}).json, "message"), "配对码不对");
    EXPECT_EQ(json::bool_of(late.post("/api/pair", {{"code", second_code}}).json, "ok"), true);
}

// The guard is given its time points by the caller, so half a minute passes here without any
// waiting.
TEST(RemotePairing, GuardCountsPerClientAndLockEndsAfterItsTime) {
    using Clock = remote_server::PairingGuard::Clock;
    remote_server::PairingGuard guard;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.wrong("a", t0));
    EXPECT_EQ(guard.locked_for("a", t0), 0);
    guard.wrong("a", t0);
    EXPECT_EQ(guard.locked_for("a", t0), 30);
    // The remaining time is rounded up to whole seconds: 30 s less 29.001 s leaves 0.999 s,
    // reported as 1. A 0 therefore means unlocked, as at exactly 30 s.
    EXPECT_EQ(guard.locked_for("a", t0 + std::chrono::milliseconds(29'001)), 1);
    EXPECT_EQ(guard.locked_for("b", t0), 0);
    EXPECT_EQ(guard.locked_for("a", t0 + std::chrono::seconds(30)), 0);
    // After the lock the client starts counting afresh.
    guard.wrong("a", t0 + std::chrono::seconds(31));
    // This is the client's sixth wrong code. Had the old five still counted, it would be locked
    // again.
    EXPECT_EQ(guard.locked_for("a", t0 + std::chrono::seconds(31)), 0);
    // A right code clears a client's count.
    for (int i = 0; i < 3; ++i) guard.wrong("c", t0);
    // Three wrong codes before and four after make seven, beyond the limit of five; the client
    // stays unlocked because this call drops the first three.
    guard.right("c");
    for (int i = 0; i < 4; ++i) guard.wrong("c", t0);
    EXPECT_EQ(guard.locked_for("c", t0), 0);
}

// Three checks made apart from the token: the Host header, the content type of a POST, and the
// body's size.
TEST(RemoteRequests, RefusesNamedHostsFormPostsAndLargeBodies) {
    Service s;
    ASSERT_TRUE(s.ok());
    const std::string port = std::to_string(s.port());
    const std::string token = s.pair();

    struct HostCase {
        std::string host;
        bool allowed;
    };
    // IP addresses and localhost pass, with or without a port. Other names are refused, even one
    // that begins with an IP address, and so are trailing characters after a bracketed IPv6
    // address and an empty host.
    const std::vector<HostCase> hosts = {
        {"127.0.0.1:" + port, true}, {"192.168.1.20:" + port, true}, {"localhost:" + port, true},
        {"[::1]:" + port, true},     {"10.0.0.7", true},            {"attacker.example:" + port, false},
        {"127.0.0.1.nip.io", false}, {"[::1]x", false},             {"", false},
    };
    for (const auto& c : hosts) {
        SCOPED_TRACE(c.host);
        // Sent without a token on purpose: both outcomes are 403, and the message tells which
        // check refused. The query string also shows that the path is matched without it, since an
        // unlisted GET would give 404.
        const Reply r = s.client().get("/api/windows?x=1", "", {{"Host", c.host}});
        // The allowed ones reach the route and its token check.
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(json::str_of(r.json, "message"), c.allowed ? "no token" : "请用电脑的 IP 地址打开控制页");
    }
    // The page needs no token, yet the host check covers it too.
    EXPECT_EQ(s.client().get("/", "", {{"Host", "attacker.example"}}).status, 403);

    // Browsers let a page of another site post these two types without asking the server first,
    // while JSON needs its consent. The code sent is the right one, so the type alone causes the
    // refusal.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded"}) {
        SCOPED_TRACE(type);
        const Reply r = s.client().post("/api/pair", {{"code", s.code()}}, "", type);
        EXPECT_EQ(r.status, 415);
        EXPECT_EQ(json::str_of(r.json, "message"), "请求格式不对");
        EXPECT_EQ(json::str_of(r.json, "token"), "");
    }
    // The type is matched without regard to case, and parameters such as the charset are ignored.
    EXPECT_EQ(s.client().post("/api/pair", {{"code", s.code()}}, "", "Application/JSON; charset=utf-8").json["ok"], true);

    // The token is valid and both fields are filled, so the 204800 bytes of question text are the
    // one reason to refuse.
    const Reply big = s.client().post("/api/save", {{"q", std::string(200 * 1024, 'x')}, {"a", "y"}}, token);
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.json, (Json{{"ok", false}, {"message", "请求太大"}}));
}

// The service is one per process and is driven directly here. The steps build on each other: the
// code and token of the first run are kept to compare with what a second start, a stop and a
// restart do to them.
TEST(RemoteLifecycle, StartTwiceStopAndANewEraOfTokens) {
    test_support::ScopedHome home;
    const auto first = remote_server::start(Json::object(), 0);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.message, "遥控已开启");
    const Json info = remote_server::info();
    // Port 0 asks for a free port, so the real one has to be read back.
    const int port = info["port"].get<int>();
    EXPECT_GT(port, 0);
    EXPECT_EQ(info["running"], true);
    EXPECT_EQ(first.address, "http://" + info["ip"].get<std::string>() + ":" + std::to_string(port) + "/");
    EXPECT_EQ(info["url"], first.address);

    Client client(port);
    const std::string code = info["pair_code"].get<std::string>();
    const std::string token = json::str_of(client.post("/api/pair", {{"code", code}}).json, "token");
    ASSERT_FALSE(token.empty());

    // A start while running changes nothing, even though it asks for port 0 again: address, code
    // and token stay as they were.
    const auto again = remote_server::start(Json::object(), 0);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.message, "已经在运行");
    EXPECT_EQ(again.address, first.address);
    EXPECT_EQ(remote_server::info()["pair_code"], code);
    EXPECT_EQ(json::str_of(client.post("/api/pair", {{"code", code}}).json, "token"), token);

    // The result tells whether there was a running service to stop, so the second call gives
    // false.
    EXPECT_TRUE(remote_server::stop());
    EXPECT_FALSE(remote_server::stop());
    EXPECT_EQ(remote_server::info()["running"], false);
    EXPECT_EQ(remote_server::info()["pair_code"], code);  // still shown after a stop
    EXPECT_EQ(Client(port).get("/").status, 0);           // the port is closed
    // A phone's open connection is served no longer either.
    const Reply after = client.post("/api/target", {{"win", "0"}}, token);
    // Whether the old connection gets a refusal or no answer at all is left open; what counts is
    // that the request does not succeed.
    EXPECT_NE(json::bool_of(after.json, "ok"), true) << after.body;
    EXPECT_NE(client.get("/api/windows", token).status, 200);

    // The same port again: a new token and code, the old token refused.
    const auto restarted = remote_server::start(Json::object(), port);
    ASSERT_TRUE(restarted.ok) << restarted.message;
    Client fresh(port);
    EXPECT_EQ(fresh.get("/api/windows", token).status, 403);
    // The older client object reaches the restarted service on the same port, so 403 here means
    // its token was refused, not that the connection failed.
    EXPECT_EQ(client.get("/api/windows", token).status, 403);
    EXPECT_NE(remote_server::info()["pair_code"], "");
    remote_server::shutdown();
}

TEST(RemoteLifecycle, BusyPortIsReportedAndStillDrawsANewCode) {
    test_support::ScopedHome home;
    auto held = std::make_unique<test_support::HeldPort>();
    ASSERT_TRUE(held->ok());
    const int busy = held->port();

    const std::string before = remote_server::info()["pair_code"].get<std::string>();
    const auto r = remote_server::start(Json::object(), busy);
    // The port is let go only after the start has failed; released earlier, it would be free and
    // the start could succeed.
    held.reset();
    EXPECT_FALSE(r.ok);
    // rfind with position 0 tests for a prefix; the text after the colon is not fixed by this
    // test.
    EXPECT_EQ(r.message.rfind("端口被占用：", 0), 0u) << r.message;
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(remote_server::info()["running"], false);
    EXPECT_NE(remote_server::info()["pair_code"], before);
}

// Each round has to stop the service, because a start while it runs keeps the old code. A constant
// code would leave one entry in the set; more than 15 out of 20 leaves room for chance repeats.
TEST(RemoteLifecycle, CodesAndTokensAreDrawnInTheirForms) {
    std::set<std::string> codes;
    for (int i = 0; i < 20; ++i) {
        test_support::ScopedHome home;
        ASSERT_TRUE(remote_server::start(Json::object(), 0).ok);
        const std::string code = remote_server::info()["pair_code"].get<std::string>();
        EXPECT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
        codes.insert(code);
        Client client(remote_server::info()["port"].get<int>());
        const std::string token = json::str_of(client.post("/api/pair", {{"code", code}}).json, "token");
        EXPECT_EQ(token.size(), 24u);
        // These are the 64 characters of URL-safe base64, so a token can stand in a URL without
        // escaping.
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        remote_server::stop();
    }
    EXPECT_GT(codes.size(), 15u);
    remote_server::shutdown();
}

}  // namespace

namespace {

// One call takes the saved settings and decides by the running state: start, carry on with the new
// record, move to another port, or stop.
TEST(RemoteLifecycle, SavedSettingsReachARunningServiceAndANewPortRestartsIt) {
    test_support::ScopedHome home;
    // A real port number is needed, since the calls below depend on whether the port in the
    // settings is the one in use.
    const int first_port = test_support::unused_port();
    ASSERT_TRUE(remote_server::follow_settings({{"remote_on", true}, {"remote_port", first_port}}).ok);
    EXPECT_EQ(remote_server::info()["port"], first_port);
    const std::string code = remote_server::pair_code();

    // Same port: the running service keeps its era but reads the new record.
    const auto same = remote_server::follow_settings({{"remote_on", true}, {"remote_port", first_port}, {"sync_key", "k-2"}});
    EXPECT_EQ(same.message, "已经在运行");
    EXPECT_EQ(remote_server::pair_code(), code);
    // The first record had no sync key, so pairing with "k-2" proves that the running service took
    // up the new one.
    EXPECT_EQ(json::bool_of(Client(first_port).post("/api/pair", {{"code", "k-2"}}).json, "ok"), true);

    const int second_port = test_support::unused_port();
    const auto moved = remote_server::follow_settings({{"remote_on", true}, {"remote_port", second_port}});
    EXPECT_EQ(moved.message, "遥控已开启");
    EXPECT_EQ(remote_server::info()["port"], second_port);
    // Status 0 means no HTTP answer came: the old port was closed in the move, not kept beside the
    // new one.
    EXPECT_EQ(Client(first_port).get("/").status, 0);
    EXPECT_EQ(Client(second_port).get("/").status, 200);

    // Switching off is reported as ok as well, so `ok` alone does not mean that the service runs.
    EXPECT_TRUE(remote_server::follow_settings({{"remote_on", false}, {"remote_port", second_port}}).ok);
    EXPECT_EQ(remote_server::info()["running"], false);
    remote_server::shutdown();
}

}  // namespace
