// A SQLite store moved to PostgreSQL with --migrate-from: papers, owner
// keys, views, attempts, exclusions and sync data answer the same there.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pg_backend.h"
#include "pg_services.h"

namespace server_test {
namespace {

struct ProgramRun {
    int status;
    std::string output;
};

ProgramRun run_server(const std::vector<std::string>& args, const std::string& out_file) {
    std::string line = test_support::built_program("solvara-server").toStdString();
    for (const auto& a : args) line += " '" + a + "'";
    line += " >'" + out_file + "' 2>&1";
    const int status = std::system(line.c_str());
    std::ifstream in(out_file);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

class Migration : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::make_unique<test_support::ScopedHome>();
        std::filesystem::create_directories(web());
        std::ofstream(web() + "/q.html") << "<!doctype html><html><body><div id=\"q\"></div></body></html>";
    }
    std::string root() const { return home_->root().toStdString(); }
    std::string web() const { return root() + "/web"; }
    std::unique_ptr<ServerProcess> start(const std::vector<std::string>& store) {
        std::vector<std::string> args{"--port", "0", "--web", web(), "--quiet"};
        args.insert(args.end(), store.begin(), store.end());
        return std::make_unique<ServerProcess>(args, root() + "/server.log");
    }

    std::unique_ptr<test_support::ScopedHome> home_;
};

// Everything a client can read back of the scripted data.
Json answers(int port, const std::vector<std::string>& codes, const std::string& sync_code, const std::string& sync_key) {
    Json out = Json::object();
    for (const auto& c : codes) {
        out["doc " + c] = http_get(port, "/api/doc?code=" + c).body;
        out["dash " + c] = http_get(port, "/api/dash?code=" + c + "&key=key-of-" + c).body;
    }
    out["sync"] = http_get(port, "/api/sync?code=" + sync_code + "&key=" + sync_key).body;
    return out;
}

TEST_F(Migration, SqliteStoreAnswersTheSameOnPostgres) {
    auto sqlite = start({"--data", root() + "/service-data"});
    ASSERT_TRUE(sqlite->started());
    const int p = sqlite->port();
    std::vector<std::string> codes;
    for (int i = 0; i < 3; ++i) {
        const Json doc{{"title", "试卷 " + std::to_string(i)}, {"total", 10},
                       {"questions", Json::array({{{"stem", "$x^2$ 的导数？"}, {"answer", "2x"}}})}};
        const std::string code = http_post(p, "/api/doc", {{"doc", doc.dump()}, {"code", ""}}).body.value("code", "");
        ASSERT_FALSE(code.empty());
        if (i < 2) {
            ASSERT_EQ(http_post(p, "/api/owner", {{"code", code}, {"key", "key-of-" + code}}).status, 200);
        }
        for (int v = 0; v < 3; ++v) http_post(p, "/api/view", {{"code", code}, {"uid", "u" + std::to_string(v)}});
        for (int a = 0; a < 3; ++a)
            http_post(p, "/api/attempt",
                      {{"code", code}, {"uid", "u" + std::to_string(a)}, {"device", "机房"}, {"score", a * 1.5}, {"total", 10}, {"dur", 30 + a}});
        codes.push_back(code);
    }
    ASSERT_EQ(http_post(p, "/api/dash/exclude", {{"code", codes[0]}, {"key", "key-of-" + codes[0]}, {"uid", "u1"}, {"ex", true}}).status, 200);
    const Json made = http_post(p, "/api/sync/new", Json::object()).body;
    const std::string sc = made.value("code", ""), sk = made.value("key", "");
    Json q = Json::array(), h = Json::array();
    for (int i = 0; i < 30; ++i) {
        q.push_back({{"k", "题 " + std::to_string(i)}, {"q", "问题"}, {"a", "答"}, {"s", "解"}, {"ty", "填空题"}, {"t", 1000 + i % 4}});
        h.push_back({{"id", "h" + std::to_string(i)}, {"t", 500 + i % 3}, {"q", "问"}, {"a", "答"}});
    }
    const Json paper{{"code", codes[0]}, {"title", "试卷 0"}, {"key", "key-of-" + codes[0]}, {"t", 7}};
    ASSERT_EQ(http_post(p, "/api/sync", {{"code", sc}, {"key", sk}, {"q", q}, {"h", h}, {"p", Json::array({paper})},
                                         {"device", {{"id", "pc"}, {"name", "电脑"}, {"os", "Linux"}}}}).status, 200);
    const Json before = answers(p, codes, sc, sk);
    ASSERT_EQ(sqlite->stop(), 0);

    const std::string uri = database_for(root());
    const std::string file = root() + "/service-data/solvara.db";
    const ProgramRun moved = run_server({"--migrate-from", file, "--db", uri}, root() + "/migrate.out");
    ASSERT_EQ(moved.status, 0) << moved.output;
    // Only into an empty database: a second run would double the attempts.
    const ProgramRun again = run_server({"--migrate-from", file, "--db", uri}, root() + "/again.out");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("目标数据库里已有数据"), std::string::npos) << again.output;

    auto pg = start({"--db", uri});
    ASSERT_TRUE(pg->started());
    EXPECT_EQ(answers(pg->port(), codes, sc, sk), before);
    // The copy goes on where the SQLite store stopped: new attempts come
    // after the old ones, the third paper can still be claimed, the owned
    // ones only with their keys.
    http_post(pg->port(), "/api/attempt", {{"code", codes[1]}, {"uid", "late"}, {"score", 9}, {"total", 10}});
    const Json dash = http_get(pg->port(), "/api/dash?code=" + codes[1] + "&key=key-of-" + codes[1]).body;
    EXPECT_EQ(dash["recent"][0].value("uid", ""), "late");
    EXPECT_EQ(dash["users"].back().value("uid", ""), "late");
    EXPECT_EQ(http_post(pg->port(), "/api/owner", {{"code", codes[2]}, {"key", "new-key"}}).body.value("ok", false), true);
    EXPECT_EQ(http_post(pg->port(), "/api/owner", {{"code", codes[0]}, {"key", "new-key"}}).body.value("ok", true), false);
    EXPECT_EQ(pg->stop(), 0);
}

TEST_F(Migration, RefusesBadStoresAndPasswordsOnTheCommandLine) {
    const std::string uri = database_for(root());
    std::ofstream(root() + "/not.db") << "not a database";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--migrate-from", root() + "/missing.db", "--db", uri}, "找不到 SQLite 数据文件"},
        {{"--migrate-from", root() + "/not.db", "--db", uri}, "SQLite"},
        {{"--migrate-from", root() + "/not.db"}, "--db"},
        {{"--db", "postgresql://u:hunter2@127.0.0.1/d"}, "PGPASSWORD"},
        {{"--db", "host=127.0.0.1 password=hunter2"}, "PGPASSWORD"},
        {{"--storage", "postgresql"}, "--db"},
        {{"--db", root() + "/not.db"}, "postgresql://"},
        {{"--db", uri, "--db-connections", "0"}, "1–1000"},
        // A database that is not there at start: a clear refusal, not a
        // service that cannot serve.
        {{"--port", "0", "--db", "postgresql:///none?host=" + root() + "/nowhere&port=1"}, "无法打开数据库"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_server(c.args, root() + "/out");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("hunter2"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace server_test
