#pragma once
// Starting with the desktop session.

#include <string>
#include <utility>

namespace config_store {

inline constexpr const char* REG_NAME = "Solvara";  // autostart entry name

std::string launch_command();
bool autostart_enabled();
// (ok, error text)
std::pair<bool, std::string> set_autostart(bool on);

}  // namespace config_store
