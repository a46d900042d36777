// Loading the engines' module.

#include "ocr_ai/ocr_module.h"

#include <mutex>

#include "app/own_module.h"
#include "ocr_ai/ocr_engine.h"

namespace ocr_ai::detail {

const OcrModule& ocr_module() {
    static std::once_flag once;
    static const OcrModule* module = nullptr;
    static std::string problem;
    std::call_once(once, [] {
        const app::OwnModule m = app::load_own_module(kOcrModuleFile, "solvara_ocr_module");
        using Entry = const OcrModule* (*)();
        // A module that opened but lacks the entry leaves this null, so the branches below can
        // report it as incomplete rather than as unloadable.
        module = m.entry ? reinterpret_cast<Entry>(m.entry)() : nullptr;
        if (!m.opened)
            problem = "文字识别组件无法载入（" + m.path + "）：" + m.error;
        else if (!module)
            problem = "文字识别组件不完整（" + m.path + "）";
    });
    // A failed load is remembered: the flag is already spent, so later calls throw the same text
    // without trying again.
    if (!module) throw OcrError(problem);
    return *module;
}

}  // namespace ocr_ai::detail
