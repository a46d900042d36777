#pragma once

#include <string>

namespace platform {

constexpr int kMaxFrames = 64;

// One line per return address, innermost first.
std::string format_frames(void* const* frames, int count);

}  // namespace platform
