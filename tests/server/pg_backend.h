#pragma once
// The service's tests on PostgreSQL: one cluster for the program, one
// database per test.

#include <string>

#include "server_process.h"

namespace server_test {

// The database of the test whose private home is `dir`, made on first use.
std::string database_for(const std::string& dir);
// Every row of that database as text.
std::string stored_rows(const std::string& dir);
// The first value of a query on that database, "" on failure.
std::string query_value(const std::string& dir, const std::string& sql);

}  // namespace server_test
