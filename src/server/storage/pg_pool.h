#pragma once
// A bounded pool of PostgreSQL connections for one service process:
// requests beyond the bound wait for a free connection, a lost connection
// is dropped and a fresh one made on the next request.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/pg_connection.h"

namespace server {

class PgPool {
public:
    PgPool(std::string conninfo, std::size_t limit, std::chrono::milliseconds wait);

    // A connection, and whether it was used before (it may have died idle).
    // Throws pg::Error (connection_lost) when none can be had in time.
    std::unique_ptr<pg::Connection> take(bool& reused);
    void give(std::unique_ptr<pg::Connection> db);
    // A connection taken and not given back (it broke).
    void lost();
    // After a lost connection the idle ones likely died with it.
    void forget_idle();

private:
    const std::string conninfo_;
    const std::size_t limit_;
    const std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pg::Connection>> idle_;
    std::size_t open_ = 0;
};

}  // namespace server
