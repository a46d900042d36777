// Two service processes on one database: concurrent sync pushes merge as a
// sequential replay by time would, papers keep unique codes, one owner
// claim wins, and counters count every request.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "pg_backend.h"
#include "pg_services.h"

namespace server_test {
namespace {

constexpr int kClients = 20;

// Runs `work(i)` on kClients threads released together.
template <class Work>
void all_at_once(Work work) {
    // A start gate: each thread counts itself in and spins until all 20 are there, so none begins
    // while others are still being created.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kClients) std::this_thread::yield();
            work(i);
        });
    // The threads use `work` and the counter by reference, so they must end before this function
    // returns.
    for (auto& t : threads) t.join();
}

// One row as it was pushed, with its key and time taken out for the replay.
struct Item {
    std::string key;
    Json json;
    std::int64_t t;
};

using Newest = std::map<std::string, Item>;

// The sequential replay: with distinct times and distinct contents the
// newest copy of each key is the one that stays.
void replay(Newest& state, const Item& item) {
    // emplace() leaves an existing entry alone, and only a later time replaces it. The result
    // therefore does not depend on the order of calls: times 3 then 5, or 5 then 3, both leave 5.
    auto [it, added] = state.emplace(item.key, item);
    if (!added && item.t > it->second.t) it->second = item;
}

using TwoServicesTest = TwoServices;

TEST_F(TwoServicesTest, ConcurrentPushesAndPublishesEqualASequentialReplay) {
    // One sync code and key, made through the first process and then used by all clients on both.
    const Json made = http_post(port(0), "/api/sync/new", Json::object()).body;
    const std::string code = made.value("code", ""), key = made.value("key", "");
    ASSERT_FALSE(code.empty());

    std::mutex m;
    Newest bank, history;
    std::map<std::string, Json> papers;  // code → document
    std::vector<std::string> failures;
    // Shared by all threads: fetch_add hands out each time once, so no two copies of a key tie and
    // the replay has a single right answer.
    std::atomic<std::int64_t> clock{1'600'000'000'000};
    all_at_once([&](int client) {
        for (int round = 0; round < 12; ++round) {
            // Moves on by one each round, and the publish below uses the next number, so a client
            // does not stay with one process.
            const int via = client + round;
            Json q = Json::array(), h = Json::array();
            std::vector<Item> sent_q, sent_h;
            // Few keys, many writers: most items meet an existing copy.
            for (int j = 0; j < 6; ++j) {
                const std::int64_t t = clock.fetch_add(1);
                // Client 2 in round 1 starts at (14 + 3 + 0) % 15 = 2 and sends "题目 2" to "题目 7".
                // Six numbers in a row modulo 15 never repeat, so one push holds no key twice,
                // while all clients together send 1440 items for 15 keys.
                const std::string k = "题目 " + std::to_string((client * 7 + round * 3 + j) % 15);
                // The time is part of the text, so every copy differs and a stale one can be
                // recognised by its content.
                Json row{{"k", k}, {"q", "题干 " + std::to_string(t)}, {"a", "A" + std::to_string(client)},
                         {"s", ""}, {"ty", "选择题"}, {"t", t}};
                q.push_back(row);
                sent_q.push_back({k, row, t});
            }
            for (int j = 0; j < 2; ++j) {
                const std::int64_t t = clock.fetch_add(1);
                // Same idea for the history, with 8 ids and two neighbouring ones per push.
                const std::string id = "h" + std::to_string((client + round + j) % 8);
                Json row{{"id", id}, {"t", t}, {"q", "问 " + std::to_string(t)}, {"a", "答 " + std::to_string(client)}};
                h.push_back(row);
                sent_h.push_back({id, row, t});
            }
            const Reply pushed = http_post(port(via), "/api/sync",
                                           {{"code", code}, {"key", key}, {"q", q}, {"h", h}, {"p", Json::array()},
                                            {"device", {{"id", "dev" + std::to_string(client)}, {"name", "设备"}, {"os", "Linux"}}}});
            const Json doc{{"title", "卷 " + std::to_string(client) + "-" + std::to_string(round)},
                           {"questions", Json::array({{{"stem", "题 " + std::to_string(round)}}})}};
            const Reply published =
                http_post(port(via + 1), "/api/doc", {{"doc", doc.dump()}, {"author", "t"}, {"code", ""}});
            // Taken after both requests, so the lock guards only the shared results and the
            // requests still overlap.
            std::lock_guard lock(m);
            if (pushed.status != 200 || !pushed.body.value("ok", false)) {
                failures.push_back("push: " + std::to_string(pushed.status) + " " + pushed.body.dump());
                continue;
            }
            // Threads get here in any order, not in order of time; replay() gives the same state
            // regardless.
            for (const auto& item : sent_q) replay(bank, item);
            for (const auto& item : sent_h) replay(history, item);
            if (published.status != 200 || !published.body.value("ok", false)) {
                failures.push_back("publish: " + std::to_string(published.status) + " " + published.body.dump());
                continue;
            }
            // `second` is false when the code is already in the map, meaning that two publishes
            // got the same one.
            const bool fresh = papers.emplace(published.body.value("code", ""), doc).second;
            if (!fresh) failures.push_back("code given twice: " + published.body.value("code", ""));
        }
    });
    // Has to come first: a failed push is missing from the replay, and the comparisons below would
    // mislead.
    ASSERT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
    // 20 clients with 12 rounds each make 240 papers, each under its own code.
    ASSERT_EQ(papers.size(), static_cast<std::size_t>(kClients * 12));

    // Both processes answer the same state, and it is the replay's.
    for (std::size_t s = 0; s < 2; ++s) {
        const Reply pulled = http_get(port(s), "/api/sync?code=" + code + "&key=" + key);
        ASSERT_EQ(pulled.status, 200);
        const Json& q = pulled.body["q"];
        ASSERT_EQ(q.size(), bank.size());
        for (const auto& row : q) {
            // at() throws for a key that was never pushed, which fails the test.
            const Item& want = bank.at(row.value("k", ""));
            EXPECT_EQ(row.value("t", std::int64_t{0}), want.t) << row.dump();
            EXPECT_EQ(row.value("q", ""), want.json.value("q", "")) << row.dump();
            EXPECT_EQ(row.value("a", ""), want.json.value("a", "")) << row.dump();
        }
        const Json& h = pulled.body["h"];
        ASSERT_EQ(h.size(), history.size());
        for (const auto& row : h) {
            const Item& want = history.at(row.value("id", ""));
            EXPECT_EQ(row.value("t", std::int64_t{0}), want.t) << row.dump();
            EXPECT_EQ(row.value("q", ""), want.json.value("q", "")) << row.dump();
        }
        // A client sends the same device id in every round, so 240 pushes leave 20 devices.
        EXPECT_EQ(pulled.body["dev"].size(), static_cast<std::size_t>(kClients));
    }
    // Twenty clients, and each process never held more connections than
    // it was given (--db-connections 8): idle ones stay open in its pool.
    const std::string open = query_value(root(), "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                                 "current_database() AND application_name = 'solvara-server'");
    // A failed query gives "", which atoi() turns into 0, so it fails here and does not pass as a
    // low count.
    EXPECT_GE(std::atoi(open.c_str()), 2);
    EXPECT_LE(std::atoi(open.c_str()), 2 * 8);
    int checked = 0;
    for (const auto& [paper, doc] : papers) {
        // The number goes up with each paper, so the reads are spread without regard to where a
        // paper was published.
        const Reply got = http_get(port(checked++), "/api/doc?code=" + paper);
        EXPECT_EQ(got.body["doc"], doc) << paper;
    }
}

TEST_F(TwoServicesTest, OneOwnerClaimWinsAndCountersCountEveryRequest) {
    const Json doc{{"title", "计数"}, {"questions", Json::array()}};
    const std::string code = http_post(port(0), "/api/doc", {{"doc", doc.dump()}, {"code", ""}}).body.value("code", "");
    ASSERT_FALSE(code.empty());

    std::atomic<int> won{0}, refused{0};
    std::string winner;
    std::mutex m;
    all_at_once([&](int i) {
        const std::string key = "owner-key-" + std::to_string(i);
        const Reply r = http_post(port(i), "/api/owner", {{"code", code}, {"key", key}});
        if (r.status == 200 && r.body.value("ok", false)) {
            ++won;
            std::lock_guard lock(m);
            // Kept because the dashboard request below needs the key that won.
            winner = key;
        } else if (r.status == 200 && r.body.value("message", "") == "这份试卷已被别的密钥认领") {
            // Only this exact message counts as a refusal. An error or another answer lands in
            // neither counter, and the sum then falls short of 20.
            ++refused;
        }
    });
    EXPECT_EQ(won, 1);
    EXPECT_EQ(refused, kClients - 1);

    constexpr int kViews = 10, kAttempts = 5;
    std::atomic<int> bad{0};
    all_at_once([&](int i) {
        const std::string uid = "u" + std::to_string(i);
        // Each user's views and attempts are spread over changing port numbers, so the totals have
        // to add up across processes.
        for (int v = 0; v < kViews; ++v)
            if (http_post(port(i + v), "/api/view", {{"code", code}, {"uid", uid}}).status != 200) ++bad;
        for (int a = 0; a < kAttempts; ++a)
            if (http_post(port(i + a), "/api/attempt",
                          {{"code", code}, {"uid", uid}, {"device", "d"}, {"score", 2}, {"total", 4}, {"dur", 10}})
                    .status != 200)
                ++bad;
    });
    EXPECT_EQ(bad, 0);
    // Asked after all threads have ended, when every counted request has been answered.
    const Reply dash = http_get(port(1), "/api/dash?code=" + code + "&key=" + winner);
    ASSERT_EQ(dash.status, 200) << dash.body.dump();
    const Json& summary = dash.body["summary"];
    // Views count requests, 20 * 10 = 200, while visitors and users count distinct uids, 20 each.
    // Attempts come to 20 * 5 = 100.
    EXPECT_EQ(summary.value("views", 0), kClients * kViews);
    EXPECT_EQ(summary.value("visitors", 0), kClients);
    EXPECT_EQ(summary.value("users", 0), kClients);
    EXPECT_EQ(summary.value("attempts", 0), kClients * kAttempts);
    // Every attempt scores 2, so the average is exactly 2.0 and can be compared without a
    // tolerance.
    EXPECT_EQ(summary.value("avgScore", 0.0), 2.0);
}

}  // namespace
}  // namespace server_test
