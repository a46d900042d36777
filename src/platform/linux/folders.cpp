#include "platform.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "linux/file_util.h"

namespace platform {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A folder we may keep private files in: ours, a real folder, nobody else
// can enter it.
bool is_private_dir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string exe_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string home_dir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string roaming_data_dir() {
    if (std::string v = env("APPDATA"); !v.empty()) return v;
    if (std::string v = env("XDG_DATA_HOME"); !v.empty()) return v;
    return home_dir() + "/.local/share";
}

std::string private_runtime_dir() {
    if (std::string v = env("XDG_RUNTIME_DIR"); !v.empty() && is_private_dir(v)) return v;
    std::string tmp = env("TMPDIR");
    if (tmp.empty()) tmp = "/tmp";
    const std::string dir = tmp + "/solvara-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Someone else may have made it first to catch our files: refuse it.
    return is_private_dir(dir) ? dir : std::string();
}

}  // namespace platform
