#include "pg_services.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pg_backend.h"

namespace server_test {

namespace {

httplib::Client client_for(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    c.set_connection_timeout(5, 0);
    c.set_tcp_nodelay(true);
    return c;
}

Reply reply_of(const httplib::Result& r) {
    Reply out;
    if (!r) return out;
    out.status = r->status;
    if (auto parsed = json::parse(r->body)) out.body = std::move(*parsed);
    return out;
}

}  // namespace

Reply http_get(int port, const std::string& path) { return reply_of(client_for(port).Get(path)); }

Reply http_post(int port, const std::string& path, const Json& body) {
    return reply_of(client_for(port).Post(path, body.dump(), "application/json"));
}

void TwoServices::SetUp() {
    home_ = std::make_unique<test_support::ScopedHome>();
    std::filesystem::create_directories(root() + "/web");
    std::ofstream(root() + "/web/q.html") << "<!doctype html><html><body><div id=\"q\"></div></body></html>";
    uri_ = database_for(root());
    ASSERT_FALSE(uri_.empty());
    // Started at the same moment: both create the schema of the empty
    // database, one after the other under its advisory lock.
    services_.resize(2);
    std::vector<std::thread> starting;
    for (std::size_t i = 0; i < services_.size(); ++i)
        starting.emplace_back([this, i] {
            services_[i] = std::make_unique<ServerProcess>(
                std::vector<std::string>{"--port", "0", "--web", root() + "/web", "--db", uri_, "--quiet",
                                         "--db-connections", "8"},
                root() + "/server" + std::to_string(i) + ".log");
        });
    for (auto& t : starting) t.join();
    for (const auto& s : services_) ASSERT_TRUE(s->started()) << "a service did not start; see " << root();
}

void TwoServices::TearDown() {
    for (auto& s : services_)
        if (s) {
            EXPECT_EQ(s->stop(), 0) << "a service did not stop cleanly";
        }
    services_.clear();
    home_.reset();
}

}  // namespace server_test
