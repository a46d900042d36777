#pragma once
// Cloud sync: this computer's bank, answer history and published papers kept
// in step with the user's other devices through the companion service. For
// every item the copy with the larger time wins. Blocking; never throws:
// failures come back as records with `ok` false.

#include <functional>
#include <string>

#include "json/json.h"

namespace cloud_sync {

// A new sync code and write key from the service: its answer as it came
// ({ok, code, key, ...}), or {ok: false, message} when none came.
Json new_sync_code(const Json& cfg, const std::function<bool()>& cancelled = {});
Json new_sync_code();

// One full two-way sync. On success {ok: true, added, updated, hist_added,
// papers_got, devices, sent, total, msg}; otherwise {ok: false, msg}.
// Syncs of this process run one at a time (a second waits for the first),
// so no two merges append the same history lines. `cancelled`, asked while
// a request waits, ends the sync early; a merge under way is finished or
// not begun, never half done.
Json sync_now(const Json& cfg, const std::function<bool()>& cancelled = {});
Json sync_now();

// The devices registered under the configuration's code, as the service
// reports them now, without merging anything: {ok: true, devices} or
// {ok: false, msg} (a wrong key: "同步密钥不对").
Json fetch_devices(const Json& cfg, const std::function<bool()>& cancelled = {});

// The payload's history entries {id, t, q, a} of the last `limit` lines,
// oldest first. A line that came by sync keeps the id it came with (`sid`).
Json local_history(int limit = 500);

// Appends the remote history entries not among the last 2000 local lines,
// in one write, each with `cost` 0, `sync` true and its id as `sid`; how
// many (0 when the write failed).
int merge_history(const Json& remote_items);

// The service's sync page for a browser: "/sync.html", with "#" and the
// code when there is one.
std::string web_page(const std::string& base, const std::string& code);
// The address a phone pairs with (the sync QR code): the sync page with
// `code` and `key` as query values.
std::string pairing_address(const std::string& base, const std::string& code, const std::string& key);

namespace detail {

// {id, name, os} of this computer; a missing id or name is made and stored.
Json device_info();

// The id of a history line: 16 hex digits of MD5 over "t|q|a" as stored.
std::string entry_id(const Json& line);

}  // namespace detail

}  // namespace cloud_sync
