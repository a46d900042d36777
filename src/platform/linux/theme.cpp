// The desktop's colour-scheme preference from GNOME's settings and GTK's
// settings file.

#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "linux/file_util.h"

extern char** environ;

namespace platform {

namespace {

// Start-up waits for gsettings at most this long.
constexpr int kToolTimeoutMs = 1000;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s, const char* chars = " \t\r\n") {
    const auto b = s.find_first_not_of(chars);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

// Standard output of a program found on PATH; nullopt when it cannot run,
// fails or does not finish in time (then `timed_out` is set).
std::optional<std::string> run_tool(const std::vector<std::string>& argv, bool& timed_out) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            timed_out = n == 0;
            break;
        }
        char buf[512];
        const ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    ::close(out[0]);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// A GNOME interface setting as its bare value ('prefer-dark' -> prefer-dark).
std::string gnome_interface(const char* key, bool& timed_out) {
    const auto out = run_tool({"gsettings", "get", "org.gnome.desktop.interface", key}, timed_out);
    return out ? trim(trim(*out), "'\"") : std::string();
}

std::optional<bool> from_gsettings() {
    bool timed_out = false;
    const std::string scheme = gnome_interface("color-scheme", timed_out);
    if (scheme == "prefer-dark") return true;
    if (scheme == "prefer-light") return false;
    // A hung gsettings would hang again: start-up waits once at most.
    if (timed_out) return std::nullopt;
    // The theme name is a default, not a choice, unless it is a dark one.
    if (lower(gnome_interface("gtk-theme", timed_out)).find("dark") != std::string::npos) return true;
    return std::nullopt;
}

std::optional<bool> from_gtk_settings() {
    const auto text = linux::read_file(linux::config_home() + "/gtk-3.0/settings.ini");
    if (!text) return std::nullopt;
    std::optional<bool> prefer_dark;
    bool dark_theme = false;
    bool in_settings = false;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            in_settings = line == "[Settings]";
            continue;
        }
        const auto eq = line.find('=');
        if (!in_settings || eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = lower(trim(trim(line.substr(eq + 1)), "'\""));
        if (key == "gtk-application-prefer-dark-theme") {
            if (value == "true" || value == "1" || value == "yes") prefer_dark = true;
            if (value == "false" || value == "0" || value == "no") prefer_dark = false;
        } else if (key == "gtk-theme-name") {
            dark_theme = value.find("dark") != std::string::npos;
        }
    }
    if (prefer_dark && *prefer_dark) return true;
    if (dark_theme) return true;
    return prefer_dark;
}

}  // namespace

std::optional<bool> desktop_prefers_dark() {
    if (const auto dark = from_gsettings()) return dark;
    return from_gtk_settings();
}

}  // namespace platform
