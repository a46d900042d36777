#pragma once
// The service's tables on PostgreSQL, created and migrated at start.

#include "storage/pg_connection.h"

namespace pg_schema {

// The layout this build writes.
inline constexpr int kVersion = 1;

// Brings the database to kVersion in one transaction under an advisory
// lock, so service processes starting together take turns; throws
// pg::Error. A database of a newer layout is refused.
void migrate(pg::Connection& db);

}  // namespace pg_schema
