#pragma once
// Small file helpers shared by the Linux backend (no Qt here).

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform::linux {

// $XDG_CONFIG_HOME, else ~/.config.
std::string config_home();
// $XDG_DATA_HOME, else ~/.local/share.
std::string data_home();

// mkdir -p; new folders get `mode`. True when the folder exists afterwards.
bool make_dirs(const std::string& path, mode_t mode = 0755);

std::optional<std::string> read_file(const std::string& path);
// The rest of an open file.
std::optional<std::string> read_fd(int fd);

// Text of errno for messages.
std::string errno_text();

}  // namespace platform::linux
