#pragma once
// Version texts ("1.7.6", "v1.8.0") as the updater compares them, and what
// every updater request and file name shares.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// Sent with every request of the updater.
inline constexpr const char* kUserAgent = "Solvara-PC-Updater";
// The installer of this platform: release assets and the site's fixed
// link end in it. Linux gets a self-contained per-user installer.
inline constexpr const char* kInstallerSuffix = ".run";

using Version = std::vector<std::uint64_t>;

// The first three runs of decimal digits, each as a whole number (a run too
// long for 64 bits counts as the largest); (0) for a text without digits.
Version parse_version(std::string_view text);

// The running version.
std::string current_version();

// True when `latest` compares greater, element by element from the left;
// a prefix is older than the longer sequence (1.7 < 1.7.0).
bool is_newer(std::string_view latest, std::string_view current = current_version());

// `text` without its leading "v" and "V" characters.
std::string without_v(std::string_view text);

}  // namespace updater
