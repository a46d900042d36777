/*
 * Lends connections, with open_ counting the idle ones, those on loan and those still being made,
 * under mutex_. A successful take must be answered by exactly one give or lost, or its slot stays
 * occupied.
 */
#include "storage/pg_pool.h"

#include <utility>

namespace server {

PgPool::PgPool(std::string conninfo, std::size_t limit, std::chrono::milliseconds wait)
    : conninfo_(std::move(conninfo)), limit_(limit), wait_(wait) {}

std::unique_ptr<pg::Connection> PgPool::take(bool& reused) {
    {
        std::unique_lock lock(mutex_);
        if (!freed_.wait_for(lock, wait_, [this] { return !idle_.empty() || open_ < limit_; }))
            throw pg::Error("所有数据库连接都在忙，等待超时", "", true);
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            reused = true;
            return db;
        }
        // The slot is reserved before connecting, so the connect can run outside the mutex without
        // letting other callers pass limit_.
        ++open_;
    }
    reused = false;
    try {
        return std::make_unique<pg::Connection>(conninfo_);
    } catch (...) {
        lost();
        throw;
    }
}

void PgPool::give(std::unique_ptr<pg::Connection> db) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }
    freed_.notify_one();
}

void PgPool::lost() {
    {
        std::lock_guard lock(mutex_);
        --open_;
    }
    freed_.notify_one();
}

void PgPool::forget_idle() {
    // Declared outside the locked block, so the connections are destroyed after the mutex is
    // released.
    std::vector<std::unique_ptr<pg::Connection>> dead;
    {
        std::lock_guard lock(mutex_);
        dead.swap(idle_);
        open_ -= dead.size();
    }
    freed_.notify_all();
}

}  // namespace server
