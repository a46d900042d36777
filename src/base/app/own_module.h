#pragma once

#include <string>

namespace app {

// One of the program's own shared libraries, opened once by name and never
// unloaded (their threads may live to the end).
struct OwnModule {
    std::string path;
    void* entry = nullptr;  // the entry function's address; cast to its type by the caller
    bool opened = false;    // the file loaded, whether or not it has the entry
    std::string error;      // the loader's reason when it did not load
};

// Installed, a module sits in lib/solvara beside bin; in the build tree and
// other layouts, where the program's other files are.
std::string own_module_path(const std::string& file_name);

OwnModule load_own_module(const std::string& file_name, const char* entry_symbol);

}  // namespace app
