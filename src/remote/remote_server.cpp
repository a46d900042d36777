/*
 * Starts and stops the HTTP server of the remote and owns the state its requests share. A start
 * draws new secrets, binds the port and runs the accepting loop in a thread of its own; a stop
 * only signals that loop and sets the run aside, since requests may still be at work. Such runs
 * are joined later, by a start or stop once they have ended, or by shutdown and the Context
 * destructor, which wait for them. Those waiting joins happen without the context's mutex, because
 * running requests need it to finish.
 */
#include "remote_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>

#include "config_store/settings.h"
#include "remote_context.h"
#include "remote_routes.h"

namespace remote_server {

namespace detail {

namespace {

// Workers of one run. A full queue holds the accepting loop back, so further
// connections wait in the kernel's queue instead of in memory here.
class BoundedPool final : public httplib::TaskQueue {
public:
    // The threads are started in the body, when the mutex, the conditions and the queue they use
    // already exist.
    BoundedPool(std::size_t workers, std::size_t queued, std::shared_ptr<std::atomic<bool>> released)
        : max_queued_(queued), released_(std::move(released)) {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }

    // The wait has a time limit because whoever sets the released flag does not notify the
    // condition; the flag is seen within about 50 ms. After that a job is queued even beyond the
    // limit, so the accepting loop is not held.
    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mu_);
        // A stopping server must get out of here to end its loop.
        while (jobs_.size() >= max_queued_ && !*released_) room_.wait_for(lock, std::chrono::milliseconds(50));
        jobs_.push_back(std::move(fn));
        lock.unlock();
        ready_.notify_one();
    }

    // The lock is given up before joining, since each worker needs it to see closing_ and leave.
    void shutdown() override {
        {
            std::lock_guard lock(mu_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mu_);
                ready_.wait(lock, [&] { return closing_ || !jobs_.empty(); });
                // Testing the queue and not closing_ means that jobs already queued are still run
                // after a shutdown; a worker leaves only when nothing is left.
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The place in the queue is free as soon as the job is taken out, so the accepting
            // loop is woken before the job runs, which may take long.
            room_.notify_one();
            fn();
        }
    }

    const std::size_t max_queued_;
    std::shared_ptr<std::atomic<bool>> released_;
    std::mutex mu_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Plain SO_REUSEADDR: the library's default adds SO_REUSEPORT, with which a
// second program could share the port silently.
void reuse_address(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The system's reason the port cannot be bound, found by trying it.
std::string bind_problem(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return std::strerror(errno);
    reuse_address(sock);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // The text is taken from errno before the socket is closed, as close may change errno. If this
    // trial succeeds, say because the port has become free meanwhile, a general message with the
    // port number is returned.
    std::string problem;
    if (port < 0 || port > 65535)
        problem = "端口号无效";
    else if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        problem = std::strerror(errno);
    ::close(sock);
    return problem.empty() ? std::string("无法监听端口 ") + std::to_string(port) : problem;
}

// With all false only finished loops are joined, so the call hardly waits and may be made under
// the context's mutex. With all true it waits for requests still running and must be made without
// it. The join has to come before the erase: destroying a joinable thread ends the program.
void join_ended(std::vector<std::unique_ptr<Run>>& runs, bool all) {
    for (auto it = runs.begin(); it != runs.end();) {
        if (all || (*it)->ended->load()) {
            if ((*it)->loop.joinable()) (*it)->loop.join();
            it = runs.erase(it);
        } else {
            ++it;
        }
    }
}

std::string address_for(int port) { return "http://" + local_ip() + ":" + std::to_string(port) + "/"; }

}  // namespace

// The settings start as an empty object, so config never returns null, even before the first
// start.
Context::Context() : cfg(std::make_shared<const Json>(Json::object())), port(kDefaultPort) {}

Context::~Context() {
    // A service still running at exit: its threads end before the process.
    quitting = true;
    // The runs are moved out under the lock and joined after it, so that requests still at work
    // can lock the mutex and finish.
    std::vector<std::unique_ptr<Run>> runs;
    {
        std::lock_guard lock(mu);
        if (run) {
            *run->released = true;
            run->http->stop();
            retired.push_back(std::move(run));
        }
        runs.swap(retired);
    }
    join_ended(runs, true);
}

// Settings are replaced as a whole and not edited in place, so a request holding the old pointer
// keeps reading one consistent set.
std::shared_ptr<const Json> Context::config() const {
    std::lock_guard lock(mu);
    return cfg;
}

bool Context::running() const {
    std::lock_guard lock(mu);
    return static_cast<bool>(run);
}

std::string Context::current_token() const {
    std::lock_guard lock(mu);
    return token;
}

// Like the other accessors it locks mu, which is not recursive: code that already holds it must
// use the fields directly, as start and info do.
std::string Context::code(bool redraw) {
    std::lock_guard lock(mu);
    if (redraw) pair_code = draw_pair_code();
    return pair_code;
}

Context& context() {
    static Context ctx;
    return ctx;
}

// 18 random bytes become 24 base64 characters without padding, and the length macro adds room for
// the closing zero. The URL-safe alphabet lets the token stand in a query unescaped.
std::string draw_token() {
    unsigned char bytes[18];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return text;
}

// The draw is uniform over 0 to 999999, and leading zeros are kept: 42 becomes "000042".
std::string draw_pair_code() {
    char text[8];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
    return text;
}

// The size test comes first because the comparison reads the same number of bytes from both. Two
// empty texts count as equal, so the callers rule out empty input.
bool same_secret(const std::string& a, const std::string& b) {
    // The length is no secret (tokens and codes have fixed lengths).
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace detail

using detail::context;

// When a run exists, its address is returned and both arguments are ignored; a change of port
// needs a stop first. sodium_init must precede the drawing of secrets and may be repeated, as it
// returns 1 when already done.
StartResult start(const Json& cfg, int port) {
    if (sodium_init() < 0) return {false, "系统的随机数源不可用", ""};
    auto& ctx = context();
    std::lock_guard lock(ctx.mu);
    if (ctx.run) return {true, "已经在运行", detail::address_for(ctx.port)};
    detail::join_ended(ctx.retired, false);

    // Each new run gets its own token and code, so phones paired with an earlier run must pair
    // again. The mutex is held throughout, so no request sees a mix of old and new values.
    ctx.cfg = std::make_shared<const Json>(cfg);
    ctx.token = detail::draw_token();
    ctx.pair_code = detail::draw_pair_code();
    ctx.target.reset();
    ctx.guard.reset();
    ctx.previews.clear();

    auto run = std::make_unique<detail::Run>();
    run->released = std::make_shared<std::atomic<bool>>(false);
    run->ended = std::make_shared<std::atomic<bool>>(false);
    run->http = std::make_unique<httplib::Server>();
    httplib::Server& http = *run->http;
    // The library calls this when it begins to listen and deletes the pool itself. The flag is
    // shared with the Run, through which a stop releases the pool.
    http.new_task_queue = [released = run->released] {
        return new detail::BoundedPool(detail::kWorkers, detail::kQueuedConnections, released);
    };
    // Socket options and routes have to be in place before the port is bound and served.
    http.set_socket_options(detail::reuse_address);
    detail::install_routes(http, ctx);

    // Port 0 lets the system choose a free port, and bound then holds the chosen one. For a given
    // port it is that port or -1.
    const int bound = port == 0 ? http.bind_to_any_port("0.0.0.0") : (http.bind_to_port("0.0.0.0", port) ? port : -1);
    if (bound < 0) return {false, "端口被占用：" + detail::bind_problem(port), ""};

    // The reference stays valid when run is moved below, because the server object itself lives on
    // the heap. The ended flag is set after listening has returned, when the workers are joined
    // too.
    run->loop = std::thread([&http, ended = run->ended] {
        http.listen_after_bind();
        *ended = true;
    });
    // A stop that came before the loop ran would be missed by the library.
    for (int i = 0; i < 400 && !http.is_running() && !run->ended->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above lasts at most 400 times 5 ms, 2 s. Requests accepted during it block on the
    // mutex and find the run in place once start returns, so they are not refused.
    ctx.run = std::move(run);
    ctx.port = bound;
    return {true, "遥控已开启", detail::address_for(bound)};
}

bool stop() {
    auto& ctx = context();
    std::lock_guard lock(ctx.mu);
    if (!ctx.run) return false;
    *ctx.run->released = true;
    // The released flag is set first, so that a loop stuck on a full queue can get out and notice
    // the stop. Requests in progress are not waited for here.
    ctx.run->http->stop();
    ctx.retired.push_back(std::move(ctx.run));
    detail::join_ended(ctx.retired, false);
    return true;
}

// The fields are copied together under the lock, and the address is looked up after it. While
// stopped, port and code are those last set.
Json info() {
    auto& ctx = context();
    bool running;
    int port;
    std::string code;
    {
        std::lock_guard lock(ctx.mu);
        running = static_cast<bool>(ctx.run);
        port = ctx.port;
        code = ctx.pair_code;
    }
    const std::string ip = local_ip();
    return Json{{"running", running},
                {"port", port},
                {"pair_code", code},
                {"ip", ip},
                {"url", "http://" + ip + ":" + std::to_string(port) + "/"}};
}

std::string pair_code() { return context().code(); }

// The copy is made before locking to keep the lock short. A running server uses the new settings
// from the next request that reads them, without a restart.
void set_cfg(const Json& cfg) {
    auto& ctx = context();
    auto copy = std::make_shared<const Json>(cfg);
    std::lock_guard lock(ctx.mu);
    ctx.cfg = std::move(copy);
}

StartResult follow_settings(const Json& cfg) {
    set_cfg(cfg);
    if (!config_store::key::remote_on(cfg)) {
        stop();
        return {true, "", ""};
    }
    const int port = config_store::key::remote_port(cfg);
    const Json now = info();
    // Only a changed port needs a restart, for example from 8080 to 9090. With the same port the
    // start below finds the run and leaves its token and pairings alone.
    if (now["running"].get<bool>() && now["port"].get<int>() != port) stop();
    return start(cfg, port);
}

// An empty text means nothing to log, which includes the remote being switched off. Exceptions are
// turned into text here, so the caller need not handle those derived from std::exception.
std::string follow_settings_log_line(const Json& cfg) {
    try {
        const StartResult r = follow_settings(cfg);
        return r.ok ? std::string() : "手机遥控启动失败：" + r.message;
    } catch (const std::exception& e) {
        return std::string("手机遥控异常：") + e.what();
    }
}

void shutdown() {
    auto& ctx = context();
    // Set before stopping, so that asks waiting for the model can be cancelled and the join below
    // is not held up by them. It is cleared at the end so that the service can be started again.
    ctx.quitting = true;
    stop();
    std::vector<std::unique_ptr<detail::Run>> runs;
    {
        std::lock_guard lock(ctx.mu);
        runs.swap(ctx.retired);
    }
    detail::join_ended(runs, true);
    ctx.quitting = false;
}

std::string local_ip() {
    // Connecting a UDP socket sends nothing; it only picks the route.
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) return "127.0.0.1";
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(80);
    inet_pton(AF_INET, "1.1.1.1", &far.sin_addr);
    std::string ip = "127.0.0.1";
    sockaddr_in own{};
    socklen_t len = sizeof own;
    char text[INET_ADDRSTRLEN] = {};
    // After the connect, getsockname tells which local address the system chose for the route. If
    // any step fails, as without a network, the loopback address stays.
    if (::connect(sock, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &len) == 0 &&
        inet_ntop(AF_INET, &own.sin_addr, text, sizeof text) && own.sin_addr.s_addr != htonl(INADDR_ANY))
        ip = text;
    ::close(sock);
    return ip;
}

}  // namespace remote_server
