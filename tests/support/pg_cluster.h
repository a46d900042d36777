#pragma once
// A real PostgreSQL 15 server from Debian's package for one test program:
// a fresh cluster in a temporary folder, owned by and run as the
// `postgres` user when the tests run as root (PostgreSQL refuses root),
// reachable only by its unix socket in that folder. One database per test.

#include <string>

namespace test_support {

class PgCluster {
public:
    // The program's cluster, started on first use; stopped by shutdown()
    // (a test environment calls it at the end) or at exit. Tests run it
    // without fsync; `durable` (on the first call) keeps the server's
    // defaults, for benchmarks that compare with a store that syncs.
    static PgCluster& shared(bool durable = false);
    static void shutdown();

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool running() const { return running_; }
    // A new empty database; its connection URI, "" on failure.
    std::string create_database();
    std::string uri(const std::string& database) const;

    // Stops the server (fast: open sessions are cut) and starts it again on
    // the same data, for outage tests. True when it did.
    bool stop();
    bool start();

private:
    explicit PgCluster(bool durable);
    bool run_as_owner(const std::string& command) const;

    std::string dir_;
    int port_ = 0;
    bool durable_ = false;
    bool running_ = false;
    int databases_ = 0;
};

}  // namespace test_support
