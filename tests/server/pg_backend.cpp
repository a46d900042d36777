/*
 * Ties each test directory to a PostgreSQL database of its own and lets tests look into it. The
 * map in database_for() remembers the URI, so a service started again for the same directory finds
 * its data, and the two query helpers, which open their own connections, read that same database.
 * The cluster is shut down by a global test environment once the tests have run.
 */
#include "pg_backend.h"

#include <libpq-fe.h>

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
// Registered before main() runs; GoogleTest owns the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace

std::string database_for(const std::string& dir) {
    static std::mutex m;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(m);
    // A failed creation leaves the entry empty, so the next call tries again.
    auto& uri = made[dir];
    if (uri.empty()) uri = test_support::PgCluster::shared().create_database();
    return uri;
}

std::string stored_rows(const std::string& dir) {
    std::string out;
    PGconn* conn = PQconnectdb(database_for(dir).c_str());
    PGresult* tables =
        PQexec(conn, "SELECT quote_ident(table_name) FROM information_schema.tables WHERE table_schema = 'public'");
    for (int i = 0; i < PQntuples(tables); ++i) {
        const std::string sql = std::string("SELECT t::text FROM ") + PQgetvalue(tables, i, 0) + " t";
        PGresult* rows = PQexec(conn, sql.c_str());
        for (int r = 0; r < PQntuples(rows); ++r) out += std::string(PQgetvalue(rows, r, 0)) + "\n";
        PQclear(rows);
    }
    PQclear(tables);
    PQfinish(conn);
    return out;
}

std::string query_value(const std::string& dir, const std::string& sql) {
    PGconn* conn = PQconnectdb(database_for(dir).c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    // Copied into a string before PQclear() frees the result.
    const std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(conn);
    return value;
}

std::vector<Backend> backends() {
    return {{"postgresql",
             [](const std::string& dir) {
                 const std::string uri = database_for(dir);
                 EXPECT_FALSE(uri.empty()) << "no PostgreSQL database for the test";
                 return std::vector<std::string>{"--db", uri};
             },
             stored_rows}};
}

}  // namespace server_test
