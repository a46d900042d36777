// Per-user protection of stored secrets with DPAPI: the system seals the
// bytes with the current user's own key, so a value copied to another
// account or computer does not open there.

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "platform.h"

namespace platform {

namespace {

DATA_BLOB blob_of(const std::string& s) {
    return {static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

}  // namespace

std::optional<std::string> protect(const std::string& plain) {
    if (plain.size() > 0x7fffffffu) return std::nullopt;
    DATA_BLOB in = blob_of(plain), out{};
    // No prompt ever: the program may run before anyone looks at the screen.
    if (!CryptProtectData(&in, L"Solvara", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
}

std::optional<std::string> unprotect(const std::string& sealed) {
    if (sealed.empty() || sealed.size() > 0x7fffffffu) return std::nullopt;
    DATA_BLOB in = blob_of(sealed), out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace platform
