/*
 * Reads, writes and deletes single values under HKEY_CURRENT_USER, with keys and names in UTF-16.
 * Both readers get their data from raw and differ in the types they accept and in whether the
 * bytes are converted to UTF-8 text. The two functions that change something open the key with the
 * right to set values only, close it again and return the system's status.
 */
#include "win32/registry.h"

#include <vector>

#include "win32/wide.h"

namespace platform::win32::registry {

namespace {

std::optional<std::vector<unsigned char>> raw(const std::wstring& key, const std::wstring& name, DWORD flags,
                                              DWORD* type) {
    // Read once for the size, then again: it may grow in between.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // The spare character keeps the buffer from being empty: for a value of 0 bytes, data()
        // could be null and the second call would again only report a size.
        std::vector<unsigned char> data(size + sizeof(wchar_t));
        size = static_cast<DWORD>(data.size());
        rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), flags, type, data.data(), &size);
        // Only a value that outgrew the buffer is tried again; after four rounds the read gives
        // up.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // size now holds the bytes really written, so the spare room is cut off.
        data.resize(size);
        return data;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_string(const std::wstring& key, const std::wstring& name) {
    DWORD type = 0;
    const auto data = raw(key, name, RRF_RT_REG_SZ, &type);
    if (!data) return std::nullopt;
    std::wstring text(reinterpret_cast<const wchar_t*>(data->data()), data->size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return narrow(text);
}

std::optional<std::string> read_bytes(const std::wstring& key, const std::wstring& name) {
    DWORD type = 0;
    // RRF_NOEXPAND keeps a REG_EXPAND_SZ value as stored, with its %NAME% parts unreplaced.
    const auto data = raw(key, name, RRF_RT_ANY | RRF_NOEXPAND, &type);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

LSTATUS write_string(const std::wstring& key, const std::wstring& name, const std::string& value) {
    HKEY h = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const std::wstring wide = widen(value);
    // The length is in bytes and includes the closing null: "abc" is written as 8 bytes.
    rc = RegSetValueExW(h, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc;
}

LSTATUS delete_value(const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &h);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueW(h, name.c_str());
    RegCloseKey(h);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

}  // namespace platform::win32::registry
