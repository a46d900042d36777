#pragma once
// PostgreSQL connection strings as the command line gives them: a
// postgresql:// URI or libpq's key=value form.

#include <string>

namespace pg_conninfo {

// Whether `text` names a PostgreSQL database (rather than a SQLite file).
bool is_postgres(const std::string& text);
// Whether it carries a password itself; passwords belong in PGPASSWORD or
// a passfile, not in a command line that `ps` and logs show.
bool has_password(const std::string& text);
// The same with any password replaced by "***", for messages and logs.
std::string masked(const std::string& text);

}  // namespace pg_conninfo
