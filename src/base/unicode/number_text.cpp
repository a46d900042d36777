/*
 * Formats a double with a fixed count of decimals through std::to_chars, which knows no locale.
 */
#include "unicode/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace unicode {

QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) return QString::number(value);
    // A sign, 309 digits, the point and 17 decimals make 328 characters, so the buffer holds the
    // longest result.
    decimals = std::clamp(decimals, 0, 17);
    // The largest double has 309 digits before the point.
    std::array<char, 352> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? QString::fromLatin1(buf.data(), static_cast<int>(r.ptr - buf.data())) : QString();
}

}  // namespace unicode
