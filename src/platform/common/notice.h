#pragma once
// Hands a notice to the program's handler (set_notice_handler), shared by
// every backend.

#include <string>

namespace platform::common {

// Once a process for each distinct message; dropped without a handler.
void notice(const std::string& message);

}  // namespace platform::common
