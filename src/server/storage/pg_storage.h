#pragma once
// The backend for deployments of several service processes: one PostgreSQL
// database shared by all of them. Every operation is one transaction;
// concurrent writers meet on row locks and unique constraints, never on a
// lock of this process.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "storage/pg_pool.h"
#include "storage/storage.h"

namespace server {

class PgStorage final : public Storage {
public:
    // Connects to `conninfo` (a postgresql:// URI or key=value string) and
    // creates or migrates the schema; nullptr with `error` set on failure.
    static std::unique_ptr<PgStorage> open(const std::string& conninfo, std::size_t connections, std::string& error);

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
    PgStorage(const std::string& conninfo, std::size_t connections);

    // Runs `work` in a transaction opened by `begin` (none when null) and
    // commits. A conflict with another transaction is retried; a database
    // error gives `failed`; a lost server throws StorageUnavailable.
    template <class T>
    T transact(const char* begin, T failed, const std::function<T(pg::Connection&)>& work);
    void note_lost(const std::string& why);
    void note_back();

    PgPool pool_;
    std::atomic<bool> down_{false};
};

}  // namespace server
