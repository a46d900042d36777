#pragma once
// The few registry operations of this backend, on HKEY_CURRENT_USER only
// (nothing here needs administrator rights). Values are UTF-8 at this side.

#include <windows.h>

#include <optional>
#include <string>

namespace platform::win32::registry {

// A REG_SZ value; nullopt when the key or value is missing, or not a string.
// An empty name is the key's default value.
std::optional<std::string> read_string(const std::wstring& key, const std::wstring& name);

// The raw bytes of a value of any type; nullopt when missing.
std::optional<std::string> read_bytes(const std::wstring& key, const std::wstring& name);

// Creates the key as needed and sets a REG_SZ value. ERROR_SUCCESS or the error.
LSTATUS write_string(const std::wstring& key, const std::wstring& name, const std::string& value);

// Deletes a value; a missing key or value counts as done.
LSTATUS delete_value(const std::wstring& key, const std::wstring& name);

}  // namespace platform::win32::registry
