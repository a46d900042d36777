#pragma once
// Moves a SQLite store of the service into an empty PostgreSQL database,
// for a self-hoster who outgrows one machine: every paper, owner key hash,
// view, attempt and sync item, with the order ties are broken by.

#include <string>

namespace sqlite_to_pg {

// Copies `sqlite_file` into the database of `conninfo` in one transaction;
// false with `message` set when it cannot (the target then stays as it
// was), true with a summary of what was copied.
bool copy(const std::string& sqlite_file, const std::string& conninfo, std::string& message);

}  // namespace sqlite_to_pg
