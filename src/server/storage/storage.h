#pragma once
// What the service keeps, as operations: each call is one transaction of
// the backend, so several service processes can share one database. Keys
// are passed in clear and kept only as hashes (secrets::hash_key); the
// owner keys inside sync data are sealed under the sync key.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// A paper as published: its document as compact JSON text, with the few
// facts the dashboard shows read out once.
struct PaperDraft {
    std::string doc;  // JSON text of the document object
    std::string title;
    std::int64_t questions = 0;
    double total = 0;
    std::string author;
};

struct PublishResult {
    enum Status { Created, Replaced, Taken, Failed } status = Failed;
    std::string code;
};

enum class Access { Ok, NoDoc, BadKey, Failed };

struct Attempt {
    std::string uid, device;
    double score = 0, total = 0, dur = 0;
    std::int64_t t = 0;  // ms, stamped by the service
};

// One answering user's attempts, summed; averages are the service's.
struct UserStats {
    std::string uid, device;  // the device of the latest attempt
    bool excluded = false;
    std::int64_t count = 0, first = 0, last = 0;
    double score_sum = 0, best = 0, dur_sum = 0;
};

struct RecentAttempt {
    std::string uid, device;
    bool excluded = false;
    double score = 0, total = 0, dur = 0;
    std::int64_t t = 0;
};

struct Dashboard {
    std::string title;
    std::int64_t questions = 0;
    double total = 0;
    std::int64_t views = 0, visitors = 0;  // of users not excluded
    std::vector<UserStats> users;       // first attempt first
    std::vector<RecentAttempt> recent;  // newest first
};

struct DashboardResult {
    Access access = Access::Failed;
    Dashboard data;  // when Ok
};

struct BankRow {
    std::string k, q, a, s, ty;
    std::int64_t t = 0;
};

struct HistoryRow {
    std::string id, q, a;
    std::int64_t t = 0;
};

struct PaperRow {
    std::string code, title, key;  // key in clear here
    std::int64_t t = 0;
};

struct DeviceRow {
    std::string id, name, os;
    std::int64_t ts = 0;
};

// An incoming sync item; `may_replace` is false for a time in the future.
template <class Row>
struct Incoming {
    Row row;
    bool may_replace = true;
};

// The merge rule every backend applies to an item whose key is stored:
// the larger `t` wins; equal times, future times and unchanged content keep
// the stored copy (so echoes of one edit between devices never rewrite it).
template <class Row>
bool replaces(const Incoming<Row>& in, std::int64_t stored_t, bool same_content) {
    return in.may_replace && in.row.t > stored_t && !same_content;
}

struct SyncPush {
    std::vector<Incoming<BankRow>> q;
    std::vector<Incoming<HistoryRow>> h;
    std::vector<Incoming<PaperRow>> p;
    std::optional<DeviceRow> device;  // ts stamped by the service
};

struct SyncState {
    Access access = Access::Failed;
    std::vector<BankRow> q;        // newest first
    std::vector<HistoryRow> h;     // the newest `history_limit` by t, newest first
    std::vector<PaperRow> p;       // newest first
    std::vector<DeviceRow> devices;  // registered first first
};

// Thrown by a backend whose database server cannot be reached right now
// (down, restarting, no free connection): the request may be retried.
class StorageUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Storage {
public:
    virtual ~Storage() = default;

    // A fresh code when `code` is empty; else that code when it is free, or
    // a replacement of that paper when `key` is its owner key (Taken when
    // not: a paper is never overwritten by someone who does not own it).
    virtual PublishResult publish(const PaperDraft& paper, const std::string& code, const std::string& key,
                                  std::int64_t now) = 0;
    // The document's JSON text.
    virtual std::optional<std::string> fetch(const std::string& code) = 0;
    // The first key claimed for a paper stays; Ok when `key` is that key.
    virtual Access claim_owner(const std::string& code, const std::string& key) = 0;

    virtual Access record_view(const std::string& code, const std::string& uid) = 0;
    virtual Access record_attempt(const std::string& code, const Attempt& attempt) = 0;
    virtual DashboardResult dashboard(const std::string& code, const std::string& key, int recent_limit) = 0;
    virtual Access set_excluded(const std::string& code, const std::string& key, const std::string& uid,
                                bool excluded) = 0;

    // A new sync code and its key; nullopt on failure.
    virtual std::optional<std::pair<std::string, std::string>> new_sync_code(std::int64_t now) = 0;
    virtual SyncState sync_pull(const std::string& code, const std::string& key, int history_limit) = 0;
    // Merges the push and answers the state after it, in one transaction.
    virtual SyncState sync_push(const std::string& code, const std::string& key, const SyncPush& push,
                                int history_limit) = 0;
};

}  // namespace server
