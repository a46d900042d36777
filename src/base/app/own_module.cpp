/*
 * Finds one of the program's shared libraries, opens it and looks up its entry function. A failure
 * is reported in the returned OwnModule, not thrown.
 */
#include "app/own_module.h"

#include <dlfcn.h>

#include <filesystem>

#include "app/resource_path.h"
#include "config_store/data_folder.h"

namespace app {

std::string own_module_path(const std::string& file_name) {
    namespace fs = std::filesystem;
    const fs::path installed = fs::path(config_store::exe_dir()) / ".." / "lib" / "solvara" / file_name;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
    return resource_path(file_name);
}

OwnModule load_own_module(const std::string& file_name, const char* entry_symbol) {
    OwnModule m;
    m.path = own_module_path(file_name);
    void* handle = ::dlopen(m.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once into a variable, because dlerror() clears its message when called and may
        // return null.
        const char* why = ::dlerror();
        m.error = why ? why : "未知原因";
        return m;
    }
    // Stays true when the entry is missing; error is then empty, so callers must test entry as
    // well.
    m.opened = true;
    m.entry = ::dlsym(handle, entry_symbol);
    // Without its entry the file is of no use: nothing of it may stay mapped.
    if (!m.entry) ::dlclose(handle);
    return m;
}

}  // namespace app
