// Start with Windows: a value under HKCU\...\CurrentVersion\Run holding the
// command line. Task Manager and Settings turn such an entry off without
// removing it, by a mark under Explorer\StartupApproved\Run.

#include <string>

#include "platform.h"
#include "win32/command_line.h"
#include "win32/registry.h"
#include "win32/wide.h"

namespace platform {

namespace {

const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The mark's first byte is even while the entry is on (2), odd once a user
// turned it off (3).
bool turned_off(const std::wstring& name) {
    const auto mark = win32::registry::read_bytes(kApprovedKey, name);
    return mark && !mark->empty() && (static_cast<unsigned char>((*mark)[0]) & 1u);
}

}  // namespace

bool autostart_enabled(const std::string& name) {
    const std::wstring value = win32::widen(name);
    if (value.empty()) return false;
    return win32::registry::read_string(kRunKey, value).has_value() && !turned_off(value);
}

Result set_autostart(const std::string& name, const std::string& program, const std::vector<std::string>& args,
                     bool on) {
    const std::wstring value = win32::widen(name);
    if (value.empty()) return {false, "empty autostart entry name"};
    if (!on) {
        const LSTATUS rc = win32::registry::delete_value(kRunKey, value);
        return rc == ERROR_SUCCESS ? Result{true, "ok"} : Result{false, win32::system_text(rc)};
    }
    const auto line = win32::command_line(program, args);
    if (!line) return {false, "program path cannot be written into a command line"};
    if (const LSTATUS rc = win32::registry::write_string(kRunKey, value, *line); rc != ERROR_SUCCESS)
        return {false, win32::system_text(rc)};
    // Turned on here, it must start: an old "off" mark would keep it from it.
    if (turned_off(value)) win32::registry::delete_value(kApprovedKey, value);
    return {true, "ok"};
}

}  // namespace platform
