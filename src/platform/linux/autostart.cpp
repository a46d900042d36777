// Start with the session: an XDG autostart entry in ~/.config/autostart.

#include <unistd.h>

#include <cerrno>
#include <string>

#include "linux/desktop_entry.h"
#include "linux/file_util.h"
#include "platform.h"

namespace platform {

namespace {

std::string autostart_file(const std::string& name) {
    return linux::config_home() + "/autostart/" + name + ".desktop";
}

}  // namespace

// A file that is missing or cannot be read counts as off. Once there is a file, an absent key
// counts as on, so only an exact Hidden=true or X-GNOME-Autostart-enabled=false turns it off.
bool autostart_enabled(const std::string& name) {
    const auto text = linux::read_file(autostart_file(name));
    if (!text) return false;
    const auto hidden = linux::desktop_entry::value(*text, "Desktop Entry", "Hidden");
    const auto gnome = linux::desktop_entry::value(*text, "Desktop Entry", "X-GNOME-Autostart-enabled");
    return hidden.value_or("false") != "true" && gnome.value_or("true") != "false";
}

Result set_autostart(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                     bool on) {
    const std::string path = autostart_file(name);
    if (!on) {
        // ENOENT is success: switching off twice must not fail.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {false, linux::errno_text()};
        return {true, "ok"};
    }
    // Built before the disk is touched, so a refused program path leaves an existing entry as it
    // was.
    const auto exec = linux::desktop_entry::exec_line(program, args);
    if (!exec) return {false, "program path cannot be written into a desktop entry"};
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + name + "\n"
        "Exec=" + *exec + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    // The path holds "/autostart/", so rfind finds a slash. The folder must exist first, as the
    // atomic write puts its temporary file there.
    if (!linux::make_dirs(path.substr(0, path.rfind('/')))) return {false, linux::errno_text()};
    return write_file_atomic(path, entry, FileAccess::Shared);
}

}  // namespace platform
