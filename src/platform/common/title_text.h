#pragma once
// Window titles as the listing hands them out: valid UTF-8, surrounding white
// space removed, cut by code points.

#include <cstddef>
#include <string>

namespace platform::common {

// Bytes that are not UTF-8 become U+FFFD (titles come from any program and
// must survive a JSON writer); then white space at both ends goes (the
// Unicode White_Space set plus U+001C..U+001F, as Python's str.strip) and
// the rest is cut to its first `max_chars` code points.
std::string clean_title(const std::string& raw, std::size_t max_chars);

}  // namespace platform::common
