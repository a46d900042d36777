// The database server stopped and started again under load: requests fail
// with a clear 503 meanwhile, succeed afterwards, and no service process
// ends; nothing answered "ok" is lost.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "pg_cluster.h"
#include "pg_services.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;
using TwoServicesOutage = TwoServices;

TEST_F(TwoServicesOutage, RequestsGet503WhileTheDatabaseIsAwayAndSucceedAfter) {
    auto& cluster = test_support::PgCluster::shared();
    std::atomic<bool> stop{false};
    std::atomic<int> ok{0}, unavailable{0};
    std::mutex m;
    std::map<std::string, Json> published;
    std::vector<std::string> odd;  // answers other than success or 503
    std::vector<std::thread> clients;
    for (int c = 0; c < 10; ++c)
        clients.emplace_back([&, c] {
            for (int n = 0; !stop; ++n) {
                const Json doc{{"title", "卷 " + std::to_string(c) + "-" + std::to_string(n)}};
                const Reply r = http_post(port(c + n), "/api/doc", {{"doc", doc.dump()}, {"code", ""}});
                std::lock_guard lock(m);
                if (r.status == 200 && r.body.value("ok", false)) {
                    ++ok;
                    published[r.body.value("code", "")] = doc;
                } else if (r.status == 503 && r.body.value("ok", true) == false &&
                           r.body.value("message", "") == "数据库暂时无法连接，请稍后再试") {
                    ++unavailable;
                } else {
                    odd.push_back(std::to_string(r.status) + " " + r.body.dump());
                }
            }
        });
    const auto wait_for = [](const std::function<bool()>& done) {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    EXPECT_TRUE(wait_for([&] { return ok > 50; }));
    ASSERT_TRUE(cluster.stop());
    EXPECT_TRUE(wait_for([&] { return unavailable > 50; }));
    // A fetch is refused the same way, not answered "no doc".
    const Reply fetched = http_get(port(0), "/api/doc?code=" + published.begin()->first);
    EXPECT_EQ(fetched.status, 503);
    ASSERT_TRUE(cluster.start());
    const int ok_before = ok;
    EXPECT_TRUE(wait_for([&] { return ok > ok_before + 50; }));
    stop = true;
    for (auto& t : clients) t.join();

    EXPECT_TRUE(odd.empty()) << odd.size() << " other answers, first: " << odd.front();
    for (std::size_t s = 0; s < 2; ++s) EXPECT_TRUE(service(s).running());
    for (const auto& [code, doc] : published) {
        const Reply got = http_get(port(code.size()), "/api/doc?code=" + code);
        ASSERT_EQ(got.status, 200) << code;
        EXPECT_EQ(got.body["doc"], doc) << code;
    }
}

}  // namespace
}  // namespace server_test
