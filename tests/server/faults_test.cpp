// Bad requests get a clear 4xx and the service keeps serving; the command
// line and the request log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "server_process.h"

namespace server_test {
namespace {

std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

using Faults = ServiceTest;

TEST_P(Faults, BadBodiesAreRefusedAndServingGoesOn) {
    const std::string json = "application/json; charset=utf-8";
    const struct {
        const char* what;
        std::string path, body, type;
        int status;
    } cases[] = {
        {"paper over its limit", "/api/doc", R"({"doc": ")" + std::string(3u << 20, 'x') + R"("})", json, 413},
        {"attempt over its limit", "/api/attempt", R"({"code": ")" + std::string(200u << 10, 'x') + R"("})", json, 413},
        {"over every limit", "/api/sync", std::string(50u << 20, ' '), json, 413},
        {"malformed JSON", "/api/doc", R"({"doc": "{}", )", json, 400},
        {"not an object", "/api/owner", "[1, 2]", json, 400},
        {"wrong content type", "/api/doc", R"({"doc": "{}"})", "text/plain", 415},
        {"form instead of JSON", "/api/owner", "code=abc&key=defg", "application/x-www-form-urlencoded", 415},
        {"multipart form", "/api/doc", "--b\r\nContent-Disposition: form-data; name=\"doc\"\r\n\r\n{}\r\n--b--\r\n",
         "multipart/form-data; boundary=b", 415},
        {"10 000 levels deep", "/api/doc", R"({"doc": )" + nested(10000) + "}", json, 400},
        {"document too deep", "/api/doc", Json{{"doc", "{\"a\": " + nested(40) + "}"}}.dump(), json, 400},
    };
    for (const auto& c : cases) {
        const Answer a = post_raw(c.path, c.body, c.type);
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body.value("ok", true), false) << c.what << ": " << a.text.substr(0, 200);
        EXPECT_FALSE(a.body.value("message", "").empty()) << c.what;
        // Still serving, on a new connection as on a kept one.
        EXPECT_EQ(get("/api/doc?code=nosuchpaper").status, 200) << c.what;
    }
    const Answer no_route = get("/api/nothing");
    EXPECT_EQ(no_route.status, 404);
    EXPECT_EQ(no_route.body["ok"], false);

    // A sync push well past 10 MB is within its limit.
    Json q = Json::array();
    const std::string text(2200, 'q');
    for (int i = 0; i < 5000; ++i) q.push_back({{"k", "k" + std::to_string(i)}, {"q", text}, {"a", "A"}, {"t", i}});
    const Answer made = post("/api/sync/new", Json::object());
    const std::string push = Json{{"code", made.body["code"]}, {"key", made.body["key"]}, {"q", q}}.dump();
    ASSERT_GT(push.size(), 10u << 20);
    const Answer pushed = post_raw("/api/sync", push, "application/json");
    EXPECT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.body["q"].size(), 5000u);
}

TEST_P(Faults, KeysAreNotStoredInClearAndDataStaysPrivate) {
    const std::string code = publish_owned({{"title", "t"}}, "paper-owner-key-1");
    const Json made = post("/api/sync/new", Json::object()).body;
    const std::string sync_key = made.value("key", "");
    const Answer pushed = post("/api/sync", {{"code", made["code"]}, {"key", sync_key},
                                             {"p", Json::array({{{"code", code}, {"title", "t"}, {"t", 1}, {"key", "paper-owner-key-1"}}})}});
    ASSERT_EQ(pushed.body["p"][0]["key"], "paper-owner-key-1");  // handed back to the devices
    restart();  // the data settles into the database files
    const std::string stored = GetParam().stored(root());
    ASSERT_NE(stored.find(code), std::string::npos);  // the store was read
    EXPECT_EQ(stored.find("paper-owner-key-1"), std::string::npos);
    EXPECT_EQ(stored.find(sync_key), std::string::npos);
    // The folder the service made for its data is its own alone.
    if (std::filesystem::exists(root() + "/service-data")) {
        EXPECT_EQ(std::filesystem::status(root() + "/service-data").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
}

TEST_P(Faults, LogsMaskKeys) {
    const std::string code = publish_owned({{"title", "t"}}, "very-secret-key");
    get("/api/dash?code=" + code + "&key=very-secret-key");
    get("/api/sync?key=very-secret-key&code=abcdefgh");
    get("/api/dash?code=" + code + "&KEY=very-secret-key");
    restart();  // flushes the log of the stopped process
    std::ifstream in(log_file());
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str().find("very-secret-key"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("GET /api/dash?code=" + code + "&key=*** 200"), std::string::npos) << log.str();
}

TEST_P(Faults, CommandLine) {
    // A busy port is named as such.
    const std::string busy = std::to_string(process().port());
    ServerProcess second({"--port", busy, "--data", root() + "/other", "--web", web_dir()}, root() + "/second.log");
    EXPECT_FALSE(second.started());
    EXPECT_EQ(second.wait_exit(10000), 1);
    std::ifstream in(root() + "/second.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("端口 " + busy + " 已被占用"), std::string::npos) << text.str();
    EXPECT_EQ(get("/api/doc?code=nosuchpaper").status, 200);  // the first one is unharmed

    ServerProcess wrong({"--port", "0", "--bogus", "1"}, root() + "/third.log");
    EXPECT_FALSE(wrong.started());
    EXPECT_EQ(wrong.wait_exit(10000), 1);
    ServerProcess help({"--help"}, root() + "/help.log");
    EXPECT_EQ(help.wait_exit(10000), 0);
}

// A stop that comes the moment the port is printed (a supervisor or a test
// quick on the trigger) still ends the service cleanly.
TEST_P(Faults, AStopRightAfterTheStartIsClean) {
    for (int i = 0; i < 10; ++i) {
        auto args = GetParam().args(root() + "/early" + std::to_string(i));
        args.insert(args.end(), {"--port", "0", "--web", web_dir()});
        ServerProcess early(args, root() + "/early.log");
        ASSERT_TRUE(early.started());
        EXPECT_EQ(early.stop(), 0) << "round " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, Faults, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
