#pragma once
// The real solvara-server as a child process on 127.0.0.1 with --port 0,
// and a fixture that runs each test against it once per storage backend.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "json/json.h"
#include "test_env.h"

namespace server_test {

class ServerProcess {
public:
    // Starts the service with `args` and waits for the port line.
    explicit ServerProcess(const std::vector<std::string>& args, const std::string& log_file);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return port_ > 0; }
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    // Its address on loopback, as clients are given it.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // SIGKILL, as a crash would.
    void kill_hard();
    // Waits for the process to end by itself; its exit status, or -1.
    int wait_exit(int timeout_ms);
    // Asks it to stop (SIGTERM) and waits; its exit status, or -1 when it
    // had to be killed. A clean stop is 0 (sanitizer findings are not).
    int stop();

private:
    pid_t pid_ = -1;
    int port_ = -1;
};

// A storage backend as the service is told to use it: extra command-line
// arguments for a fresh store inside `dir`.
struct Backend {
    std::string name;
    std::function<std::vector<std::string>(const std::string& dir)> args;
    // Everything the store of `dir` holds, as bytes to search (its files,
    // or its tables' rows as text).
    std::function<std::string(const std::string& dir)> stored;
};

// The backends of this test program (sqlite_backend.cpp, pg_backend.cpp).
std::vector<Backend> backends();
inline void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

struct Answer {
    int status = 0;  // 0: no answer
    Json body;       // null when not JSON
    std::string text;
    std::string content_type;
};

// Tests against a running service with a private home, a data folder of
// the backend and a web folder holding a tiny q.html of their own.
class ServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stops the service and starts it again with these extra arguments, on
    // the same data.
    void restart(const std::vector<std::string>& extra = {});

    void stop_service();
    std::string root() const;  // the private home's folder
    std::string web_dir() const { return root() + "/web"; }
    std::string log_file() const { return root() + "/server.log"; }
    ServerProcess& process() { return *process_; }

    Answer get(const std::string& path);
    Answer post(const std::string& path, const Json& body);
    Answer post_raw(const std::string& path, const std::string& body, const std::string& content_type);

    // A published paper's code, failing the test when publishing fails.
    std::string publish(const Json& doc);
    // A paper published and claimed with `key`.
    std::string publish_owned(const Json& doc, const std::string& key);

    httplib::Client client() const;

    std::unique_ptr<test_support::ScopedHome> home_;
    std::unique_ptr<ServerProcess> process_;
};

// The service with a fresh sync code and its key.
class SyncCodeTest : public ServiceTest {
protected:
    void SetUp() override;

    std::string code, key;
};

// The server's answer to raw bytes sent on a fresh connection, up to the
// end of the first response's headers and body (Content-Length).
std::string raw_exchange(int port, const std::string& bytes);

}  // namespace server_test
