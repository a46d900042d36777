// "<scheme>://" links: a hidden desktop entry that handles
// x-scheme-handler/<scheme>, made the user's default in mimeapps.list.
// Only that one default is touched; the user's other choices stay.

#include <string>

#include "linux/desktop_entry.h"
#include "linux/file_util.h"
#include "platform.h"

namespace platform {

Result register_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& exe) {
    const std::string apps = linux::data_home() + "/applications";
    const std::string file_name = scheme + "-url-handler.desktop";
    const std::string mime = "x-scheme-handler/" + scheme;

    const auto exec = linux::desktop_entry::exec_line(exe, {"%u"});
    if (!exec) return {false, "program path cannot be written into a desktop entry"};
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + display_name + "\n"
        "Exec=" + *exec + "\n"
        "MimeType=" + mime + ";\n"
        "NoDisplay=true\n"
        "Terminal=false\n";
    if (!linux::make_dirs(apps)) return {false, linux::errno_text()};
    if (const Result written = write_file_atomic(apps + "/" + file_name, entry, FileAccess::Shared); !written.first)
        return written;

    const std::string config = linux::config_home();
    const std::string list_path = config + "/mimeapps.list";
    const auto old = linux::read_file(list_path);
    const std::string updated = linux::desktop_entry::set_value(old.value_or(""), "Default Applications", mime, file_name);
    if (old && *old == updated) return {true, "ok"};
    if (!linux::make_dirs(config)) return {false, linux::errno_text()};
    return write_file_atomic(list_path, updated, FileAccess::Shared);  // keeps the list's own mode
}

}  // namespace platform
