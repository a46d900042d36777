#pragma once
// The configuration record config.json: defaults, loading, saving under the
// write rule, and the provider tables.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.h"

namespace config_store {

// (ok, path or error text)
using Result = std::pair<bool, std::string>;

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

struct Provider {
    std::string name, base_url, model, vision, key_hint;
};
const std::vector<Provider>& PROVIDERS();
const std::vector<std::string>& VISION_PRESETS();

}  // namespace config_store
