#pragma once

#include <string>

namespace app {

// A file that ships with the program: beside the executable, in the
// installed share folder, or in "_internal". The first that exists wins;
// when none does, the last candidate is returned so callers see a missing
// file rather than an error.
std::string resource_path(const std::string& name);

}  // namespace app
