/*
 * Turns session autostart on, off or queries it through the platform layer, under the one entry
 * name REG_NAME.
 */
#include "config_store/autostart.h"
#include "config_store/configuration.h"
#include "platform.h"

namespace config_store {

namespace {
constexpr const char* kLaunchArg = "--tray";
}

// Quoted so that a program path with spaces stays one argument.
std::string launch_command() { return "\"" + platform::exe_path() + "\" " + kLaunchArg; }

bool autostart_enabled() { return platform::autostart_enabled(REG_NAME); }

Result set_autostart(bool on) { return platform::set_autostart(REG_NAME, platform::exe_path(), {kLaunchArg}, on); }

}  // namespace config_store
