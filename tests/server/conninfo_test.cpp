// Connection strings reach the command line and the log: passwords in them
// are found and masked in every form libpq reads.

#include <gtest/gtest.h>

#include "storage/pg_conninfo.h"

namespace {

TEST(PgConninfo, FindsAndMasksPasswords) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"postgresql://solvara@db.example.com/solvara", "postgresql://solvara@db.example.com/solvara"},
        {"postgresql://solvara:s3cr%40t@db.example.com:5433/solvara",
         "postgresql://solvara:***@db.example.com:5433/solvara"},
        {"postgres://u:p@h/d", "postgres://u:***@h/d"},
        {"postgresql:///d?host=/run/pg&port=5432", "postgresql:///d?host=/run/pg&port=5432"},
        {"postgresql://h/d?user=u&password=pw&sslmode=require", "postgresql://h/d?user=u&password=***&sslmode=require"},
        // A colon without "@" is a port, not a password.
        {"postgresql://db.example.com:5432/d", "postgresql://db.example.com:5432/d"},
        {"host=db dbname=s user=u password=pw", "host=db dbname=s user=u password=***"},
        {"password = 'a b\\' c' host=db", "password = *** host=db"},
        {"host=db passwordx=1", "host=db passwordx=1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pg_conninfo::masked(c.text), c.masked) << c.text;
        EXPECT_EQ(pg_conninfo::has_password(c.text), std::string(c.text) != c.masked) << c.text;
        EXPECT_TRUE(pg_conninfo::is_postgres(c.text)) << c.text;
    }
    EXPECT_FALSE(pg_conninfo::is_postgres("/var/lib/solvara/solvara.db"));
}

}  // namespace
