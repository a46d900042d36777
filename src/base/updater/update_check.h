#pragma once
// Is there a newer release? First the version record in the companion
// service's download area, then the latest release of the program's
// repository.

#include <chrono>
#include <functional>
#include <string>

#include "json/json.h"

namespace updater {

struct CheckResult {
    bool ok = false;          // a source answered
    std::string latest;       // without leading "v"/"V"
    std::string url;          // the installer link
    std::string notes;
    bool has_update = false;
    long long size = 0;       // bytes; 0 when not given
    std::string error;        // only when !ok: what went wrong at each source
};

// Where `check` asks.
struct Sources {
    std::string site_base;      // the companion service, without a trailing "/"
    std::string releases_api;   // origin of the releases API
    std::string repo;           // "owner/name"
};

// The service the configuration names (or the build's), and the build's
// release repository.
Sources sources_for(const Json& cfg);

// Each source gets `limit`. Never throws; `cancelled` gives up early.
CheckResult check(const Sources& from, std::chrono::milliseconds limit = std::chrono::seconds(10),
                  const std::function<bool()>& cancelled = {});

}  // namespace updater
