#include "pg_backend.h"

#include <map>
#include <mutex>

#include "pg_cluster.h"

namespace server_test {

namespace {

// The program's one cluster ends with its tests, not at exit.
class ClusterEnvironment : public ::testing::Environment {
public:
    void TearDown() override { test_support::PgCluster::shutdown(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace

std::string database_for(const std::string& dir) {
    static std::mutex m;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(m);
    auto& uri = made[dir];
    if (uri.empty()) uri = test_support::PgCluster::shared().create_database();
    return uri;
}

std::vector<Backend> backends() {
    return {{"postgresql", [](const std::string& dir) {
                 const std::string uri = database_for(dir);
                 EXPECT_FALSE(uri.empty()) << "no PostgreSQL database for the test";
                 return std::vector<std::string>{"--db", uri};
             }}};
}

}  // namespace server_test
