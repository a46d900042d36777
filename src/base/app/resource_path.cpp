/*
 * Looks for a shipped file in three places relative to the executable's folder.
 */
#include "app/resource_path.h"

#include <filesystem>

#include "config_store/data_folder.h"

namespace app {

std::string resource_path(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path exe = config_store::exe_dir();
    const fs::path candidates[] = {exe / name, exe / ".." / "share" / "solvara" / name, exe / "_internal" / name};
    // With an error code, exists() answers false instead of throwing, and the next candidate is
    // tried.
    std::error_code ec;
    for (const auto& p : candidates)
        if (fs::exists(p, ec)) return p.lexically_normal().string();
    return candidates[std::size(candidates) - 1].string();
}

}  // namespace app
