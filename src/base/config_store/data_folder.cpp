// The data folder: per-user, or beside the program in portable mode, and the
// one-time carry-over of files from where older builds kept them.

#include <atomic>
#include <filesystem>
#include <system_error>

#include "config_store/data_folder.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace config_store {

namespace {

std::atomic<bool> migrated{false};

// Copies one file with its timestamps. Goes through a temporary name so an
// interrupted copy never leaves a truncated file that would then block the
// real one forever (files in the destination are never replaced).
bool copy_with_times(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::path tmp = to.string() + ".migrating";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::last_write_time(tmp, fs::last_write_time(from, ec), ec);
    if (!ec && !fs::exists(to)) fs::rename(tmp, to, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec && fs::exists(to);
}

void migrate_once() {
    if (is_portable()) return;
    if (migrated.exchange(true)) return;  // marked before copying: a failure is not retried
    std::error_code ec;
    const fs::path dest = fs::absolute(appdata_dir(), ec);
    fs::create_directories(dest, ec);
    const fs::path candidates[] = {fs::path(exe_dir()), fs::path(platform::roaming_data_dir()) / APP_NAME};
    for (const auto& candidate : candidates) {
        const fs::path src = fs::absolute(candidate, ec);
        if (ec || !fs::is_directory(src, ec) || fs::equivalent(src, dest, ec)) continue;
        for (const auto& name : DATA_FILES) {
            const fs::path from = src / name, to = dest / name;
            if (!fs::exists(from, ec) || fs::exists(to, ec)) continue;
            if (!copy_with_times(from, to)) break;  // skip the rest of this candidate
        }
    }
}

}  // namespace

std::string exe_dir() { return fs::path(platform::exe_path()).parent_path().string(); }

std::string appdata_dir() { return (fs::path(platform::roaming_data_dir()) / BRAND).string(); }

bool is_portable() {
    std::error_code ec;
    return fs::exists(fs::path(exe_dir()) / "portable.flag", ec);
}

std::string data_dir() {
    if (is_portable()) return exe_dir();
    const std::string dir = appdata_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

std::string config_path() {
    migrate_once();
    return (fs::path(data_dir()) / "config.json").string();
}

}  // namespace config_store
