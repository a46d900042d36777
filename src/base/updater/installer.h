#pragma once
// The downloaded installer: its signature checked against the publisher's
// key the build carries, then started to replace this program.

#include <string>

namespace updater {

// The arguments of a silent install that closes the running program and
// restarts nothing.
inline const char* const kInstallerArgs[] = {"/SILENT", "/CLOSEAPPLICATIONS", "/NORESTART"};

// True when `path` + ".sig" holds the publisher's Ed25519 signature of the
// file at `path` (both read without following a symbolic link). Otherwise
// false, with `error` saying what is wrong in words for the user.
bool signature_valid(const std::string& path, std::string& error);

// Checks the signature, lets the owner run the file and starts it on its
// own (its own session, no descriptor of ours) with kInstallerArgs. Throws
// LocalError when the check fails or it cannot start; an unchecked file is
// never started.
void run_installer(const std::string& path);

}  // namespace updater
