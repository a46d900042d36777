#pragma once
// Two solvara-server processes on one PostgreSQL database, as behind a
// reverse proxy, with plain HTTP helpers usable from many threads.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server_process.h"

namespace server_test {

// An answer's status (0: no answer) and JSON body.
struct Reply {
    int status = 0;
    Json body;
};

Reply http_get(int port, const std::string& path);
Reply http_post(int port, const std::string& path, const Json& body);

class TwoServices : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root() const { return home_->root().toStdString(); }
    // The service processes, started together on a fresh database.
    int port(std::size_t i) const { return services_[i % services_.size()]->port(); }
    ServerProcess& service(std::size_t i) { return *services_[i]; }
    std::string uri() const { return uri_; }

    std::unique_ptr<test_support::ScopedHome> home_;
    std::string uri_;
    std::vector<std::unique_ptr<ServerProcess>> services_;
};

}  // namespace server_test
