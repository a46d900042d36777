#pragma once
// Where the program keeps its per-user data, and the configuration record
// config.json: defaults, loading, saving, the provider tables and start with
// the session.

#include <functional>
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

// ---- start with the session ----
std::string launch_command();
bool autostart_enabled();
Result set_autostart(bool on);

}  // namespace config_store
