// The data folder: per-user, or beside the program in portable mode, and the
// one-time carry-over of files from where older builds kept them.

#include <QFile>
#include <QString>

#include <atomic>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "config_store/data_folder.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace config_store {

namespace {

std::atomic<bool> migrated{false};

QString qt_path(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// Copies one file with its timestamps, whole or not at all, so an
// interrupted copy never leaves a truncated file that would then block the
// real one forever (files in the destination are never replaced).
bool copy_with_times(const fs::path& from, const fs::path& to) {
    const auto bytes = files::read_all(qt_path(from));
    if (!bytes) return false;
    const std::string_view content(bytes->constData(), static_cast<size_t>(bytes->size()));
    if (!files::write_atomic(qt_path(to), content, files::Access::Private, /*replace=*/false).first) return false;
    std::error_code ec;
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return true;
}

// mkdir -p; the last folder, when made here, for the owner alone.
void make_private_folder(const fs::path& dir) {
    std::error_code ec;
    if (fs::create_directories(dir, ec)) platform::make_private(dir.string());
}

void migrate_once() {
    if (is_portable()) return;
    if (migrated.exchange(true)) return;  // marked before copying: a failure is not retried
    std::error_code ec;
    const fs::path dest = fs::absolute(appdata_dir(), ec);
    make_private_folder(dest);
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
    make_private_folder(dir);
    return dir;
}

files::Access data_file_access() { return is_portable() ? files::Access::Shared : files::Access::Private; }

void protect_data_folder() {
    if (is_portable()) return;
    const fs::path dir = appdata_dir();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    platform::make_private(dir.string());
    // Links are neither followed nor changed: what they point at is not ours to narrow.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        platform::make_private(it->path().string());
}

std::string config_path() {
    migrate_once();
    return (fs::path(data_dir()) / "config.json").string();
}

}  // namespace config_store
