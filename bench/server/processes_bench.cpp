// Round trips per second through real solvara-server processes, one or two
// of them on one store, SQLite beside PostgreSQL: publish + fetch of a
// paper, and a sync round trip (a push of 10 changed rows into a 500-row
// bank and the pull of it). Sixteen clients spread over the processes.
// PostgreSQL is a private cluster started for the run with its default
// durability (fsync at commit), as SQLite's store syncs at commit too.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json.h"
#include "pg_cluster.h"
#include "publish_round.h"

namespace {

namespace fs = std::filesystem;

std::string program() { return (fs::read_symlink("/proc/self/exe").parent_path() / "solvara-server").string(); }

// A constructed Process is a running server with a known port, since the constructor waits for the
// child to print it. The destructor waits for the child to exit.
class Process {
public:
    explicit Process(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("no pipe");
        args.insert(args.begin(), program());
        // argv borrows the buffers of args, so args must not change after this loop, and execv
        // needs the closing null pointer. Building it before fork leaves the child with nothing
        // but system calls, as a lock held by another thread would stay locked there.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // inherited from the parent.
            _exit(127);
        }
        // While the parent still held the write end, read would never report end of file for a
        // child that died before printing.
        close(out[1]);
        std::string line;
        char c;
        // The child's first output line is its port. The 20 s limit applies to each wait for a
        // byte, not to the whole line. A timeout or end of file just ends the loop, and an empty
        // line becomes port 0 and the exception below.
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) throw std::runtime_error("solvara-server did not start");
    }
    ~Process() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// One store with `count` service processes on it, kept for the whole run.
class Deployment {
public:
    Deployment(bool postgres, int count) {
        char pattern[] = "/tmp/solvara-processes-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        dir_ = pattern;
        std::vector<std::string> store{"--data", dir_};
        // Replaces the --data arguments, so with PostgreSQL dir_ is only the web folder. The
        // database is made once, before the loop, so that every process opens the same one.
        if (postgres) store = {"--db", test_support::PgCluster::shared(true).create_database()};
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args{"--port", "0", "--web", dir_, "--quiet"};
            args.insert(args.end(), store.begin(), store.end());
            processes_.push_back(std::make_unique<Process>(args));
        }
    }
    ~Deployment() {
        // Ends and reaps the servers before their folder goes; left to the member's own
        // destructor, they would still be running during the removal. The error_code overload
        // keeps a failed removal from throwing here.
        processes_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Round robin: with two processes, even clients get the first and odd ones the second, so
    // sixteen threads split eight and eight.
    int port(int client) const { return processes_[static_cast<std::size_t>(client) % processes_.size()]->port(); }

private:
    std::string dir_;
    std::vector<std::unique_ptr<Process>> processes_;
};

// The benchmark threads call this concurrently: the first to take the lock starts the servers
// while the others wait, then all share them. If starting throws, the entry stays null and the
// next call tries again.
Deployment& deployment(bool postgres, int count) {
    static std::map<std::pair<bool, int>, std::unique_ptr<Deployment>> made;
    static std::mutex m;
    std::lock_guard lock(m);
    auto& d = made[{postgres, count}];
    if (!d) d = std::make_unique<Deployment>(postgres, count);
    return *d;
}

httplib::Client client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    c.set_read_timeout(60, 0);
    return c;
}

// The doc field holds JSON as text, hence the inner dump. The static is built once and shared
// read-only by the threads.
const std::string& paper_body() {
    static const std::string body = [] {
        Json questions = Json::array();
        for (int i = 0; i < 20; ++i)
            questions.push_back({{"type", "choice"}, {"stem", "液压泵的排量与 $\\frac{V}{n}$ 的关系？第 " + std::to_string(i) + " 题"},
                                 {"options", Json::array({{{"label", "A"}, {"text", "成正比"}}, {{"label", "B"}, {"text", "成反比"}}})},
                                 {"answer", "A"}, {"analysis", "由定义可得。"}});
        return Json{{"doc", Json{{"title", "基准试卷"}, {"total", 100}, {"questions", questions}}.dump()},
                    {"author", "bench"}, {"code", ""}}
            .dump();
    }();
    return body;
}

// range(0): 1 for PostgreSQL, range(1): service processes.
void BM_PublishAndFetch(benchmark::State& state) {
    auto& d = deployment(state.range(0) == 1, static_cast<int>(state.range(1)));
    auto http = client(d.port(state.thread_index()));
    for (auto _ : state)
        if (!publish_and_fetch(http, paper_body(), state)) break;
    state.SetItemsProcessed(state.iterations());
}

// Each client its own sync code and 500-row bank; every round changes 10
// rows and pulls the bank.
void BM_SyncRoundTrip(benchmark::State& state) {
    auto& d = deployment(state.range(0) == 1, static_cast<int>(state.range(1)));
    auto http = client(d.port(state.thread_index()));
    const auto made = json::parse(http.Post("/api/sync/new", "", "application/json")->body).value();
    const std::string pull = "/api/sync?code=" + made.value("code", "") + "&key=" + made.value("key", "");
    std::int64_t t = 1'600'000'000'000;
    // Sends count rows from number first on. Keys wrap at 500, so the bank keeps its size: round
    // 49 sends rows 490 to 499 and round 50 starts again at 0. t grows with each row and is also
    // part of the question text, so a row sent again differs from its last copy and carries a
    // later time. Its first row reads 1600000000000 in the text and 1600000000001 in t.
    const auto push = [&](int first, int count) {
        Json q = Json::array();
        for (int i = first; i < first + count; ++i)
            q.push_back({{"k", "题目 " + std::to_string(i % 500)}, {"q", "下列说法正确的是 " + std::to_string(t)},
                         {"a", "A"}, {"s", "解析"}, {"ty", "选择题"}, {"t", ++t}});
        return Json{{"code", made["code"]}, {"key", made["key"]}, {"q", q}, {"device", {{"id", "bench"}, {"name", "b"}, {"os", "Linux"}}}}
            .dump();
    };
    http.Post("/api/sync", push(0, 500), "application/json");
    int round = 0;
    for (auto _ : state) {
        const auto pushed = http.Post("/api/sync", push(round++ * 10, 10), "application/json");
        const auto pulled = http.Get(pull);
        if (!pushed || pushed->status != 200 || !pulled || pulled->status != 200) {
            state.SkipWithError("sync failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void Deployments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"pg", "processes"});
    for (int pg : {0, 1})
        for (int processes : {1, 2}) b->Args({pg, processes});
    // The work happens in other processes while the client threads mostly wait, so rates must come
    // from wall-clock time. Items are summed over the sixteen threads.
    b->Threads(16)->UseRealTime();
}

BENCHMARK(BM_PublishAndFetch)->Apply(Deployments);
BENCHMARK(BM_SyncRoundTrip)->Apply(Deployments);

}  // namespace
