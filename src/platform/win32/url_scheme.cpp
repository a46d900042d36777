// "<scheme>://" links for the current user: a URL protocol class under
// HKCU\Software\Classes whose open command passes the link as one argument.

#include <cctype>
#include <string>

#include "platform.h"
#include "win32/registry.h"
#include "win32/wide.h"

namespace platform {

namespace {

bool plain_scheme(const std::string& scheme) {
    // RFC 3986: a letter, then letters, digits, "+", "-", ".". Anything else
    // would name another key.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (const char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

Result register_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& exe) {
    if (!plain_scheme(scheme)) return {false, "not a URL scheme name: " + scheme};
    if (exe.empty() || exe.find('"') != std::string::npos) return {false, "program path cannot be quoted"};
    const std::wstring key = L"Software\\Classes\\" + win32::widen(scheme);
    const struct {
        std::wstring key, name;
        std::string data;
    } values[] = {
        {key, L"", "URL:" + display_name + " Protocol"},
        {key, L"URL Protocol", ""},
        {key + L"\\shell\\open\\command", L"", "\"" + exe + "\" \"%1\""},
    };
    for (const auto& v : values)
        if (const LSTATUS rc = win32::registry::write_string(v.key, v.name, v.data); rc != ERROR_SUCCESS)
            return {false, win32::system_text(rc)};
    return {true, "ok"};
}

}  // namespace platform
