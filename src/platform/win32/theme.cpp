// The app colour scheme the user chose in Windows' personalisation settings.

#include <cstring>

#include "platform.h"
#include "win32/registry.h"

namespace platform {

std::optional<bool> desktop_prefers_dark() {
    // A DWORD: 0 for dark apps, 1 for light; missing before Windows 10 1809.
    const auto value = win32::registry::read_bytes(
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme");
    if (!value || value->size() != sizeof(DWORD)) return std::nullopt;
    DWORD light = 0;
    std::memcpy(&light, value->data(), sizeof light);
    return light == 0;
}

}  // namespace platform
