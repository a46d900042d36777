// Two or three devices (program data folders) of one user syncing through
// the real service: what converges, what wins, and what a failure leaves.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QProcess>
#include <QSysInfo>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "cloud_sync/cloud_sync.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "question_bank/question_bank.h"
#include "server_process.h"

namespace qb = question_bank;

namespace server_test {
namespace {

struct BankRow {
    std::string q, a, s, ty;
    bool operator==(const BankRow& o) const { return q == o.q && a == o.a && s == o.s && ty == o.ty; }
};

// A stand-in for the network between client and service: pulls pass, and
// the first push finds the service gone (`on_push` stops it) and the
// connection closed without an answer.
class PushBreaker {
public:
    PushBreaker(int target_port, std::function<void()> on_push) : target_(target_port), on_push_(std::move(on_push)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 8) != 0) return;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PushBreaker() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const int conn = accept(listener_, nullptr, nullptr);
            if (conn < 0) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd c{conn, POLLIN, 0};
                if (poll(&c, 1, 5000) <= 0) break;
                const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            if (head.rfind("GET ", 0) == 0) {
                const std::string answer = raw_exchange(target_, head);
                send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else {
                on_push_();
            }
            close(conn);
        }
    }

    int target_;
    std::function<void()> on_push_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class CloudSync : public SyncCodeTest {
protected:

    std::string base(int port = 0) const { return "http://127.0.0.1:" + std::to_string(port ? port : process_->port()); }

    // Makes `device` the data folder every component of this process uses.
    void use(const std::string& device) {
        home_->set_env("APPDATA", QString::fromStdString(root() + "/" + device));
        ASSERT_TRUE(qb::init_db());
    }

    void join(const std::string& device, const std::string& with_key = {}, int port = 0) {
        use(device);
        const auto saved = config_store::update([&](Json& cfg) {
            cfg["service_base"] = base(port);
            cfg["sync_code"] = code;
            cfg["sync_key"] = with_key.empty() ? key : with_key;
        });
        ASSERT_TRUE(saved.first) << saved.second;
    }

    Json sync(const std::string& device) {
        use(device);
        return cloud_sync::sync_now();
    }

    void expect_synced(const std::string& device, int added, int updated, int hist_added) {
        SCOPED_TRACE(device);
        const Json r = sync(device);
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["added"], added);
        EXPECT_EQ(r["updated"], updated);
        EXPECT_EQ(r["hist_added"], hist_added);
    }

    std::map<std::string, BankRow> bank(const std::string& device) {
        use(device);
        std::map<std::string, BankRow> rows;
        for (const Json& e : qb::export_sync())
            rows[e["k"].get<std::string>()] = {e["q"].get<std::string>(), e["a"].get<std::string>(),
                                               e["s"].get<std::string>(), e["ty"].get<std::string>()};
        return rows;
    }

    std::multiset<std::pair<std::string, std::string>> history(const std::string& device) {
        use(device);
        std::multiset<std::pair<std::string, std::string>> lines;
        for (const Json& line : config_store::load_history(-1)) lines.insert({line.value("q", ""), line.value("a", "")});
        return lines;
    }

    // Compared without regard to key order.
    nlohmann::json papers(const std::string& device) {
        use(device);
        return nlohmann::json::parse(config_store::load().value("papers", Json::object()).dump());
    }

    void add_paper(const std::string& device, const std::string& paper, const std::string& title, std::int64_t t) {
        use(device);
        config_store::update([&](Json& cfg) { cfg["papers"][paper] = {{"key", "owner-" + paper}, {"title", title}, {"t", t}}; });
    }

    Json service_bank() { return get("/api/sync?code=" + code + "&key=" + key).body["q"]; }
};

TEST_P(CloudSync, TwoDevicesConvergeAndStaySettled) {
    join("A");
    ASSERT_TRUE(qb::save("甲机的第一道题：一加一等于几？", "答案：2\n解析：加法"));
    ASSERT_TRUE(qb::save("甲机的第二道题：地球是圆的吗？", "答案：对"));
    ASSERT_TRUE(config_store::append_history(config_store::history_entry("甲机问过", "甲机答过", 0.5)));
    add_paper("A", "papera01", "甲的试卷", 100);
    join("B");
    ASSERT_TRUE(qb::save("乙机的题：水的化学式是什么？", "答案：H2O"));
    ASSERT_TRUE(config_store::append_history(config_store::history_entry("乙机问过", "乙机答过", 0.2)));
    add_paper("B", "paperb01", "乙的试卷", 200);

    const Json first = sync("A");
    ASSERT_EQ(first["ok"], true) << first.dump();
    EXPECT_EQ(first["sent"], 2);
    EXPECT_EQ(first["msg"], "同步完成：新增 0、更新 0、历史 +0");
    use("A");
    const Json identity = config_store::load();
    const std::string device_id = identity.value("device_id", "");
    EXPECT_TRUE(std::regex_match(device_id, std::regex("dev-[0-9a-f]{10}"))) << device_id;
    const std::string host = QSysInfo::machineHostName().toStdString();
    EXPECT_EQ(identity.value("device_name", ""), host.empty() ? "PC" : host);

    // B takes A's rows from the pull and A's line and paper from the push answer.
    const Json second = sync("B");
    ASSERT_EQ(second["ok"], true) << second.dump();
    EXPECT_EQ(second["added"], 2);
    EXPECT_EQ(second["hist_added"], 1);
    EXPECT_EQ(second["papers_got"], 1);
    EXPECT_EQ(second["total"], 3);
    ASSERT_EQ(second["devices"].size(), 2u);
    EXPECT_EQ(second["msg"], "同步完成：新增 2、更新 0、历史 +1");
    expect_synced("A", 1, 0, 1);

    EXPECT_EQ(bank("A"), bank("B"));
    EXPECT_EQ(bank("A").size(), 3u);
    EXPECT_EQ(bank("B").at("甲机的第一道题一加一等于几").s, "加法");
    EXPECT_EQ(history("A"), history("B"));
    EXPECT_EQ(history("A").size(), 2u);
    EXPECT_EQ(papers("A"), papers("B"));
    EXPECT_EQ(papers("B")["papera01"], (nlohmann::json{{"key", "owner-papera01"}, {"title", "甲的试卷"}, {"t", 100}}));

    // A newer record of a paper replaces title and key; an older one does not.
    add_paper("A", "papera01", "改名的试卷", 300);
    add_paper("B", "paperb01", "乙的旧名", 150);
    for (const char* device : {"A", "B", "A", "B"}) expect_synced(device, 0, 0, 0);
    EXPECT_EQ(papers("B")["papera01"]["title"], "改名的试卷");
    EXPECT_EQ(papers("A")["paperb01"]["title"], "乙的试卷");

    // Later syncs of unchanged devices add, update and append nothing, and
    // send the same device id.
    for (const char* device : {"A", "B", "A", "B"}) expect_synced(device, 0, 0, 0);
    EXPECT_EQ(history("B").size(), 2u);
    use("A");
    EXPECT_EQ(config_store::load().value("device_id", ""), device_id);
    EXPECT_EQ(sync("A")["devices"].size(), 2u);
}

TEST_P(CloudSync, AnEditorEditReachesTheOtherDevice) {
    join("A");
    ASSERT_TRUE(qb::save("电脑甲上的题：光速是多少？", "答案：3e8"));
    join("B");
    expect_synced("A", 0, 0, 0);
    expect_synced("B", 1, 0, 0);

    use("A");
    const auto id = qb::items().at(0).id;
    ASSERT_TRUE(qb::update(id, "电脑甲上的题：光速是多少？", "约 3×10^8 m/s", "真空中", std::string("填空题")).first);
    ASSERT_TRUE(qb::add_manual("手动加的题：声速是多少？", "340 m/s", "").ok);
    expect_synced("A", 0, 0, 0);
    expect_synced("B", 1, 1, 0);
    const auto rows = bank("B");
    EXPECT_EQ(rows.at("电脑甲上的题光速是多少").a, "约 3×10^8 m/s");
    EXPECT_EQ(rows.at("电脑甲上的题光速是多少").ty, "填空题");
    EXPECT_EQ(rows.count("手动加的题声速是多少"), 1u);

    use("B");
    ASSERT_TRUE(qb::set_type(qb::items().back().id, "简答题"));
    expect_synced("B", 0, 0, 0);
    expect_synced("A", 0, 1, 0);
    EXPECT_EQ(bank("A").at("电脑甲上的题光速是多少").ty, "简答题");
}

TEST_P(CloudSync, FailuresBeforeThePushSendNothing) {
    join("A", "not-the-key");
    ASSERT_TRUE(qb::save("不该上传的题：一加二等于几？", "答案：3"));
    const Json wrong = sync("A");
    EXPECT_EQ(wrong, (Json{{"ok", false}, {"msg", "同步密钥不对"}}));
    const Answer pulled = get("/api/sync?code=" + code + "&key=" + key);
    EXPECT_EQ(pulled.body["q"], Json::array());
    EXPECT_EQ(pulled.body["dev"], Json::object()) << "no push came";
    use("A");
    EXPECT_FALSE(config_store::load().contains("device_id"));

    config_store::update([](Json& cfg) { cfg["sync_key"] = "  "; });
    EXPECT_EQ(sync("A")["msg"], "还没设置同步码（先去设置 → 常规 → 云同步）");

    // A service that is not there: the request's own words, no secret in them.
    const int old_port = process_->port();
    stop_service();
    join("A", {}, old_port);
    const Json down = sync("A");
    EXPECT_EQ(down["ok"], false);
    EXPECT_EQ(down["msg"].get<std::string>().rfind("ConnectionError: ", 0), 0u) << down.dump();
    EXPECT_EQ(down["msg"].get<std::string>().find(key), std::string::npos);
}

// A damaged bank file is a failure with the bank's own words, not a sync
// that merged nothing and says it is done; nothing is pushed.
TEST_P(CloudSync, ADamagedBankFailsTheSyncAndSendsNothing) {
    join("A");
    ASSERT_TRUE(qb::save("一道会被损坏的题目：二加二等于几？", "答案：4"));
    std::ofstream(qb::db_path(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    const Json r = cloud_sync::sync_now();  // A's folder is still the one in use
    EXPECT_EQ(r["ok"], false) << r.dump();
    EXPECT_FALSE(r.value("msg", "").empty());
    EXPECT_EQ(service_bank(), Json::array());
    EXPECT_EQ(get("/api/sync?code=" + code + "&key=" + key).body["dev"], Json::object()) << "no push came";
}

TEST_P(CloudSync, QuestionsOverThreeThousandCharacters) {
    std::string long_q = "很长的题目：";
    while (long_q.size() < 3500 * 3) long_q += "长";
    join("A");
    ASSERT_TRUE(qb::save(long_q, "答案：长"));
    ASSERT_TRUE(config_store::append_history(config_store::history_entry(long_q, "长答", 0.1)));
    join("B");
    expect_synced("A", 0, 0, 0);
    expect_synced("B", 1, 0, 1);
    // The bank keeps the whole text; the history line arrives cut.
    EXPECT_EQ(bank("B"), bank("A"));
    use("B");
    const auto lines = config_store::load_history(-1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(QString::fromStdString(lines[0].value("q", "")).toUcs4().size(), 3000);
    // The cut line is not taken for a new one on either side.
    for (const char* device : {"B", "A", "B", "A"}) expect_synced(device, 0, 0, 0);
    EXPECT_EQ(history("A").size(), 1u);
    EXPECT_EQ(history("B").size(), 1u);
}

// A device whose clock is a day ahead, as a process of its own under faketime.
TEST_P(CloudSync, AClockADayAheadDoesNotMakeStaleRowsWin) {
    const auto probe = [&](const QStringList& args) {
        use("A");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // faketime preloads its library ahead of the sanitizer runtime.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        p.setProcessEnvironment(env);
        QStringList all{"-f", "+1d", test_support::built_program("sync_probe")};
        all << args;
        p.start("faketime", all);
        EXPECT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return out.toStdString();
    };
    const std::string question = "时钟快一天的电脑上的题：二加二等于几？";
    const std::string norm = "时钟快一天的电脑上的题二加二等于几";
    join("A");
    ASSERT_EQ(probe({"save", QString::fromStdString(question), "答案：旧答案"}), "ok");
    const auto synced = [&](const std::string& out) { return json::parse(out).value_or(Json()).value("ok", false); };
    ASSERT_TRUE(synced(probe({"sync"})));

    // Stamped a day ahead on A, the row is stored at the service's time.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(service_bank().size(), 1u);
    EXPECT_LT(service_bank()[0]["t"].get<std::int64_t>(), now + 60'000);

    // B corrects the answer afterwards, by the real clock.
    join("B");
    expect_synced("B", 1, 0, 0);
    use("B");
    ASSERT_TRUE(qb::update(qb::items().at(0).id, question, "新答案", "").first);
    expect_synced("B", 0, 0, 0);

    // A syncs again with its stale copy: neither the service nor B takes it.
    ASSERT_TRUE(synced(probe({"sync"})));
    EXPECT_EQ(service_bank()[0]["a"], "新答案");
    expect_synced("B", 0, 0, 0);
    EXPECT_EQ(bank("B").at(norm).a, "新答案");
}

TEST_P(CloudSync, TheServiceStoppingMidSyncLeavesAWholeMerge) {
    // The service holds 300 rows from A; B has one of its own.
    join("A");
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(qb::save("甲机题库里的第 " + std::to_string(i) + " 道题", "答案：A"));
    expect_synced("A", 0, 0, 0);
    join("B");
    ASSERT_TRUE(qb::save("乙机自己的一道题：几点了？", "答案：三点"));

    // B's pull gets through; the service dies as B pushes.
    PushBreaker breaker(process_->port(), [this] { process_->kill_hard(); });
    join("B", {}, breaker.port());
    const Json broken = sync("B");
    EXPECT_EQ(broken["ok"], false);
    EXPECT_EQ(broken["msg"].get<std::string>().rfind("ConnectionError: ", 0), 0u) << broken.dump();
    // The pulled rows stay, every one of them.
    EXPECT_EQ(bank("B").size(), 301u);

    restart();
    join("B");
    join("A");
    expect_synced("B", 0, 0, 0);
    expect_synced("A", 1, 0, 0);
    EXPECT_EQ(bank("A"), bank("B"));
    EXPECT_EQ(service_bank().size(), 301u);
}

// No deletion travels: a row deleted on one device comes back from the
// service with the next sync (a documented limit).
TEST_P(CloudSync, ADeletedRowComesBack) {
    join("A");
    ASSERT_TRUE(qb::save("会被删掉的题：今天星期几？", "答案：一"));
    expect_synced("A", 0, 0, 0);
    use("A");
    ASSERT_TRUE(qb::delete_item(qb::items().at(0).id));
    expect_synced("A", 1, 0, 0);
    EXPECT_EQ(bank("A").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Storage, CloudSync, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
