#pragma once
// Text across the Win32 boundary: the interface speaks UTF-8, Windows UTF-16.

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's own words for an error code (GetLastError, LSTATUS), without
// the trailing line break; the code itself when the system has none.
std::string system_text(DWORD error);

// An environment variable; empty when unset or empty.
std::string env(const wchar_t* name);

}  // namespace platform::win32
