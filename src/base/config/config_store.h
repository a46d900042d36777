#pragma once
// Where the program keeps its per-user data, and the configuration record
// config.json: defaults, loading, saving, the provider tables and start with
// the session.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace config_store {

inline constexpr const char* APP_VERSION = "1.7.6";
inline constexpr const char* BRAND = "Solvara";        // per-user data folder name
inline constexpr const char* REG_NAME = "Solvara";     // autostart entry name
inline constexpr const char* APP_NAME = "LanshanWenda";  // data folder of older builds
inline const std::vector<std::string> DATA_FILES = {"config.json", "bank.db", "history.jsonl"};

// (ok, path or error text)
using Result = std::pair<bool, std::string>;

// ---- folders ----
std::string exe_dir();
std::string appdata_dir();  // <roaming>/Solvara; creates nothing
bool is_portable();
std::string data_dir();     // created when missing (per-user mode)
std::string config_path();  // migrates old data once per process

// ---- the record ----
const std::string& default_prompt();
const Json& DEFAULTS();

// Defaults overlaid with config.json; never fails.
Json load();

// Writes the whole record. The caller's record keeps its plain secrets.
Result save(const Json& cfg);

// The write rule in one call: load the stored record, let `change` set only
// its own keys, save. Holds the process-wide lock across the three steps, so
// two threads doing this never lose each other's keys. Returns the saved
// record through `saved` when given.
Result update(const std::function<void(Json&)>& change, Json* saved = nullptr);

// ---- tables ----
struct Provider {
    std::string name, base_url, model, vision, key_hint;
};
const std::vector<Provider>& PROVIDERS();
const std::vector<std::string>& VISION_PRESETS();

// ---- answer history: history.jsonl, one JSON object per line, oldest first ----
std::string history_path();

// An entry as the writers make it: t (now unless given), q, a, cost, and
// fixed / sync only when true.
Json history_entry(const std::string& q, const std::string& a, const Json& cost, bool fixed = false,
                   bool sync = false, const std::string& t = {});

// Appends one line; false on failure (the answer is shown all the same).
bool append_history(const Json& entry);

// Newest first, at most `limit`; blank and damaged lines are skipped.
std::vector<Json> load_history(int limit = 200);

bool clear_history();

// Replaces the file with `items` (oldest first), after copying it to
// history.jsonl.bak.
bool write_history(const std::vector<Json>& items);

// Items newest first; (kept items, number dropped: invalid plus near-duplicates).
std::pair<std::vector<Json>, int> dedupe_history(const std::vector<Json>& items, bool keep_valid = true,
                                                 double threshold = 0.82);

struct HistoryCounts {
    int before = 0, after = 0, removed = 0, dups = 0;
};
// Deduplicates and drops invalid entries in the file itself. nullopt when
// the rewrite failed (the file is then as it was).
std::optional<HistoryCounts> clean_history(bool keep_valid = true, bool dedupe = true);

// ---- start with the session ----
std::string launch_command();
bool autostart_enabled();
Result set_autostart(bool on);

}  // namespace config_store
