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
#include <cerrno>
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

// A program found on PATH, running with its standard output on a pipe.
struct Tool {
    pid_t pid = -1;
    int out = -1;  // closed once read to its end
    std::string text;
    bool ok = false;    // ran to its end with status 0
    bool hung = false;  // still running at the time limit
};

Tool start_tool(const std::vector<std::string>& argv) {
    Tool tool;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return tool;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&tool.pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        tool.pid = -1;
        return tool;
    }
    tool.out = out[0];
    return tool;
}

// Reads the tools' output to their ends, all within one time limit; a tool
// still running then is killed.
void finish_tools(std::vector<Tool*> tools) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
    for (;;) {
        std::vector<pollfd> fds;
        for (Tool* t : tools)
            if (t->out >= 0) fds.push_back({t->out, POLLIN, 0});
        if (fds.empty()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (const pollfd& f : fds) {
            if (!f.revents) continue;
            Tool* t = *std::find_if(tools.begin(), tools.end(), [&](Tool* x) { return x->out == f.fd; });
            char buf[512];
            const ssize_t got = ::read(t->out, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                t->text.append(buf, static_cast<size_t>(got));
                continue;
            }
            ::close(t->out);
            t->out = -1;
        }
    }
    for (Tool* t : tools) {
        if (t->pid < 0) continue;
        t->hung = t->out >= 0;
        if (t->hung) {
            ::close(t->out);
            t->out = -1;
            ::kill(t->pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(t->pid, &status, 0) < 0 && errno == EINTR) {
        }
        t->ok = !t->hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
}

// A GNOME interface setting as its bare value ('prefer-dark' -> prefer-dark).
std::string bare_value(const Tool& tool) { return tool.ok ? trim(trim(tool.text), "'\"") : std::string(); }

std::optional<bool> from_gsettings() {
    // Both keys at once: each gsettings takes milliseconds of the start-up.
    Tool scheme = start_tool({"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"});
    Tool theme = start_tool({"gsettings", "get", "org.gnome.desktop.interface", "gtk-theme"});
    // A hung gsettings would hang again: start-up waits once at most.
    finish_tools({&scheme, &theme});
    const std::string preference = bare_value(scheme);
    if (preference == "prefer-dark") return true;
    if (preference == "prefer-light") return false;
    if (scheme.hung) return std::nullopt;
    // The theme name is a default, not a choice, unless it is a dark one.
    if (lower(bare_value(theme)).find("dark") != std::string::npos) return true;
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
