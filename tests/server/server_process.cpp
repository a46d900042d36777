#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace server_test {

namespace {

namespace fs = std::filesystem;

// The service's first stdout line, or "" after `timeout_ms`.
std::string first_line(int fd, int timeout_ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) return {};
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args, const std::string& log_file) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string program = test_support::built_program("solvara-server").toStdString();
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int log = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) dup2(log, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    const std::string line = first_line(out[0], 20000);
    close(out[0]);
    port_ = line.empty() ? -1 : std::atoi(line.c_str());
}

ServerProcess::~ServerProcess() { stop(); }

int ServerProcess::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int status = wait_exit(20000);
    if (status == -1) kill_hard();
    return status;
}

void ServerProcess::kill_hard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ServerProcess::wait_exit(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void ServiceTest::SetUp() {
    home_ = std::make_unique<test_support::ScopedHome>();
    fs::create_directories(web_dir());
    std::ofstream(web_dir() + "/q.html") << "<!doctype html><html><head><title>卷</title></HEAD><body>"
                                            "<div id=\"q\"></div></body></html>";
    restart();
}

// The service must stop cleanly: a sanitizer finding in it ends it with
// another status, and its report is in the log.
void ServiceTest::stop_service() {
    if (!process_ || !process_->running()) {
        process_.reset();
        return;
    }
    const int status = process_->stop();
    process_.reset();
    if (status != 0) {
        std::ifstream in(log_file());
        std::stringstream log;
        log << in.rdbuf();
        const std::string text = log.str();
        ADD_FAILURE() << "solvara-server ended with status " << status << "; its log ends:\n"
                      << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    }
}

void SyncCodeTest::SetUp() {
    ServiceTest::SetUp();
    const Answer made = post("/api/sync/new", Json::object());
    ASSERT_EQ(made.body["ok"], true) << made.text;
    code = made.body.value("code", "");
    key = made.body.value("key", "");
}

void ServiceTest::TearDown() {
    stop_service();
    home_.reset();
}

void ServiceTest::restart(const std::vector<std::string>& extra) {
    stop_service();
    std::vector<std::string> args{"--port", "0", "--web", web_dir()};
    const auto store = GetParam().args(root());
    args.insert(args.end(), store.begin(), store.end());
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ServerProcess>(args, log_file());
    ASSERT_TRUE(process_->started()) << "the service did not start";
}

std::string ServiceTest::root() const { return home_->root().toStdString(); }

httplib::Client ServiceTest::client() const {
    httplib::Client c("127.0.0.1", process_->port());
    c.set_read_timeout(30, 0);
    c.set_tcp_nodelay(true);
    return c;
}

namespace {

Answer answer_of(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.text = r->body;
    a.content_type = r->get_header_value("Content-Type");
    if (auto parsed = json::parse(r->body)) a.body = std::move(*parsed);
    return a;
}

}  // namespace

Answer ServiceTest::get(const std::string& path) { return answer_of(client().Get(path)); }

Answer ServiceTest::post(const std::string& path, const Json& body) {
    return post_raw(path, body.dump(), "application/json; charset=utf-8");
}

Answer ServiceTest::post_raw(const std::string& path, const std::string& body, const std::string& content_type) {
    return answer_of(client().Post(path, body, content_type));
}

std::string ServiceTest::publish(const Json& doc) {
    const Answer a = post("/api/doc", {{"doc", doc.dump()}, {"author", "PC-test"}, {"code", ""}});
    EXPECT_EQ(a.status, 200) << a.text;
    EXPECT_EQ(a.body.value("ok", false), true) << a.text;
    return a.body.value("code", "");
}

std::string ServiceTest::publish_owned(const Json& doc, const std::string& key) {
    const std::string code = publish(doc);
    const Answer a = post("/api/owner", {{"code", code}, {"key", key}});
    EXPECT_EQ(a.body.value("ok", false), true) << a.text;
    return code;
}

std::string raw_exchange(int port, const std::string& bytes) {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        while (true) {
            pollfd p{sock, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            const auto head_end = got.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            const auto at = got.find("Content-Length: ");
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
            if (got.size() >= head_end + 4 + length) break;
        }
    }
    close(sock);
    return got;
}

}  // namespace server_test
