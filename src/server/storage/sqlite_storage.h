#pragma once
// The embedded default backend: one SQLite file in WAL mode. Connections
// are pooled; writers of this process take turns on a mutex so they do not
// spin on SQLite's busy handler, and other processes wait on SQLite's lock.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/storage.h"

namespace sqlite_db {
class Connection;
}

namespace server {

class SqliteStorage final : public Storage {
public:
    // Opens or creates `path`; nullptr with `error` set on failure.
    static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& error);
    ~SqliteStorage() override;

    PublishResult publish(const PaperDraft& paper, const std::string& code, const std::string& key,
                          std::int64_t now) override;
    std::optional<std::string> fetch(const std::string& code) override;
    Access claim_owner(const std::string& code, const std::string& key) override;
    Access record_view(const std::string& code, const std::string& uid) override;
    Access record_attempt(const std::string& code, const Attempt& attempt) override;
    DashboardResult dashboard(const std::string& code, const std::string& key, int recent_limit) override;
    Access set_excluded(const std::string& code, const std::string& key, const std::string& uid,
                        bool excluded) override;
    std::optional<std::pair<std::string, std::string>> new_sync_code(std::int64_t now) override;
    SyncState sync_pull(const std::string& code, const std::string& key, int history_limit) override;
    SyncState sync_push(const std::string& code, const std::string& key, const SyncPush& push,
                        int history_limit) override;

private:
    explicit SqliteStorage(std::string path);

    class Lease;
    std::unique_ptr<sqlite_db::Connection> take();
    void give(std::unique_ptr<sqlite_db::Connection> db);

    std::string path_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<sqlite_db::Connection>> idle_;
    std::mutex write_mutex_;
};

}  // namespace server
