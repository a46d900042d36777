/*
 * Reduces version texts to short number sequences and compares those, so "v1.10.0" is newer than
 * "1.9.3" because 10 exceeds 9 as a number. Other characters merely separate the digit runs.
 */
#include "updater/version.h"

#include <limits>

#include "config_store/data_folder.h"

namespace updater {

Version parse_version(std::string_view text) {
    Version out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < 3) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t n = 0;
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            const auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // Tested before multiplying, so the value cannot wrap round to a small one; once at
            // the maximum it stays there for the remaining digits.
            n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
        }
        out.push_back(n);
    }
    if (out.empty()) out.push_back(0);
    return out;
}

std::string current_version() { return config_store::APP_VERSION; }

bool is_newer(std::string_view latest, std::string_view current) {
    // Lexicographic order of vectors: a prefix is the smaller one.
    return parse_version(current) < parse_version(latest);
}

std::string without_v(std::string_view text) {
    const auto start = text.find_first_not_of("vV");
    // A text made up of "v" and "V" alone gives an empty string.
    return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

}  // namespace updater
