// Many clients at once, and a crash in the middle of publishing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "server_process.h"

namespace server_test {
namespace {

// Client and round both go into the title, so no two papers of one test are equal and a mixed-up
// answer shows as a mismatch: paper_of(3, 7) has the title "卷 3-7", x_7 in its stem and the score
// 3.
Json paper_of(int client, int round) {
    return {{"title", "卷 " + std::to_string(client) + "-" + std::to_string(round)},
            {"questions", Json::array({{{"stem", "$x_" + std::to_string(round) + "$ 等于几？"}, {"score", client}}})}};
}

using Load = ServiceTest;

TEST_P(Load, FiftyClientsPublishAndFetchWithoutMixUps) {
    constexpr int kClients = 50, kRounds = 20;
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            httplib::Client http = client();  // one kept-alive connection each
            http.set_keep_alive(true);
            for (int r = 0; r < kRounds; ++r) {
                const Json doc = paper_of(c, r);
                // The document travels as JSON text inside a JSON body, hence the two dumps.
                const auto put = http.Post("/api/doc", Json{{"doc", doc.dump()}}.dump(), "application/json");
                // No answer, another status and a body that does not parse all end as an empty
                // `code`.
                const auto code = put && put->status == 200 ? json::parse(put->body) : std::nullopt;
                if (!code || !code->value("ok", false)) {
                    ++failed;
                    continue;
                }
                const auto got = http.Get("/api/doc?code=" + code->value("code", ""));
                const auto back = got ? json::parse(got->body) : std::nullopt;
                // A failed fetch counts as wrong too, so both counters at zero mean that all 50 *
                // 20 = 1000 papers came back.
                if (!back || (*back)["doc"] != doc) ++wrong;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

TEST_P(Load, KilledWhilePublishingKeepsEveryAnsweredPaper) {
    std::mutex mutex;
    std::vector<std::pair<std::string, Json>> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> publishers;
    for (int c = 0; c < 8; ++c) {
        publishers.emplace_back([&, c] {
            httplib::Client http = client();
            for (int r = 0; !stop; ++r) {
                const Json doc = paper_of(c, r);
                const auto put = http.Post("/api/doc", Json{{"doc", doc.dump()}}.dump(), "application/json");
                const auto code = put && put->status == 200 ? json::parse(put->body) : std::nullopt;
                // A request cut off by the kill is not recorded: only a paper the service answered
                // for has to survive.
                if (!code || !code->value("ok", false)) continue;
                std::lock_guard lock(mutex);
                answered.emplace_back(code->value("code", ""), doc);
            }
        });
    }
    // Kill once publishing is well under way.
    while (true) {
        {
            // The lock ends before the sleep, so publishers can append meanwhile.
            std::lock_guard lock(mutex);
            if (answered.size() >= 200) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Killing comes before `stop`, so the publishers are still sending when the process dies.
    process().kill_hard();
    stop = true;
    // After the joins nobody else touches `answered`, and it can be read without the lock.
    for (auto& t : publishers) t.join();

    restart();
    for (const auto& [code, doc] : answered) ASSERT_EQ(get("/api/doc?code=" + code).body["doc"], doc) << code;
}

// Each open keep-alive connection holds a worker: a hundred idle clients
// (phones left on the quiz page) must not lock out the next one.
TEST_P(Load, IdleKeptAliveClientsLeaveRoomForNewOnes) {
    // Holding the clients here keeps their connections open until the test ends.
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<httplib::Client>(client()));
        idle.back()->set_keep_alive(true);
        // The connection is opened by the first request, so each client has to make one.
        ASSERT_TRUE(idle.back()->Get("/api/doc?code=nosuchpaper")) << i;
    }
    const std::string reply = raw_exchange(process().port(), "GET /api/doc?code=nosuchpaper HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
}

INSTANTIATE_TEST_SUITE_P(Storage, Load, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
