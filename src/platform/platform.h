#pragma once
// The one interface between the program and its operating system. Plain
// standard-library types only, so another backend can sit beside the Linux
// one without touching callers.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// (ok, message) as the callers show it; message is "ok" on success.
using Result = std::pair<bool, std::string>;

// ---- folders ---------------------------------------------------------------

// Absolute path of the running program file (symlinks resolved).
std::string exe_path();

// The user's home folder; empty when it cannot be found.
std::string home_dir();

// The per-user roaming application-data folder: $APPDATA when set and not
// empty, else $XDG_DATA_HOME, else ~/.local/share. Created by nobody here.
std::string roaming_data_dir();

// Per-user folder for small private runtime files (sockets, caches that must
// not be shared with other users): $XDG_RUNTIME_DIR when usable, else a
// per-user folder under the temporary folder. Created with mode 0700.
std::string private_runtime_dir();

// ---- per-user protection of stored secrets ---------------------------------

// Seals bytes so that only this user account can open them again. The result
// is binary. nullopt when no per-user key can be made or read.
std::optional<std::string> protect(const std::string& plain);

// Opens what protect() sealed; nullopt for bytes sealed by another account,
// another computer, or damaged bytes.
std::optional<std::string> unprotect(const std::string& sealed);

// ---- start with the session ------------------------------------------------

// True when an autostart entry called `name` exists and is not disabled.
bool autostart_enabled(const std::string& name);

// Creates (on) or removes (off) the autostart entry `name` that runs
// `program` with `args`. Removing an entry that does not exist succeeds.
Result set_autostart(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                     bool on);

// ---- URL scheme ------------------------------------------------------------

// Makes links "<scheme>://..." start `exe` with the link as its only argument,
// for the current user. Failures are reported, never thrown.
Result register_url_scheme(const std::string& scheme, const std::string& display_name,
                           const std::string& exe);

// ---- crash reporting -------------------------------------------------------

// Call stack of the calling thread, one frame per line, innermost first,
// starting `skip` frames above the caller.
std::string stack_trace(int skip = 0);

// Stack recorded when the calling thread last threw a C++ exception (empty
// when none was recorded). C++ exceptions carry no stack, so it is taken at
// the throw.
std::string last_throw_stack();

// On a fatal signal (segmentation fault, abort, ...) write the call stacks of
// all threads to `fd`, then let the default action end the process.
void install_fatal_handler(int fd);

}  // namespace platform
