// Loading the engines' module.

#include "ocr_ai/ocr_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "app/resource_path.h"
#include "config_store/data_folder.h"
#include "ocr_ai/ocr_engine.h"

namespace ocr_ai::detail {

namespace {

// Installed, the module sits in lib/solvara beside bin; in the build tree
// and other layouts, where the program's other files are.
std::string module_path() {
    namespace fs = std::filesystem;
    const fs::path installed = fs::path(config_store::exe_dir()) / ".." / "lib" / "solvara" / kOcrModuleFile;
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed.lexically_normal().string();
    return app::resource_path(kOcrModuleFile);
}

}  // namespace

const OcrModule& ocr_module() {
    static std::once_flag once;
    static const OcrModule* module = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const std::string path = module_path();
        // Never unloaded: engines and their threads may live to the end.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            problem = "文字识别组件无法载入（" + path + "）：" + (why ? why : "未知原因");
            return;
        }
        using Entry = const OcrModule* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "solvara_ocr_module"));
        module = entry ? entry() : nullptr;
        if (!module) problem = "文字识别组件不完整（" + path + "）";
    });
    if (!module) throw OcrError(problem);
    return *module;
}

}  // namespace ocr_ai::detail
