/*
 * Collects x64 call stacks and turns them into text. stack_trace captures the calling thread's own
 * stack, walk_stack follows one from a saved register state, and format_frames prints a list of
 * such addresses. Names and lines come from one shared DbgHelp instance, used under its mutex;
 * where no source line is found, module_offset supplies the place instead. Walking and printing
 * both end at the system's thread start routine.
 */
#include "win32/stack_trace.h"

#include <cxxabi.h>
#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform.h"
#include "win32/wide.h"

namespace platform::win32 {

namespace {

// DbgHelp is neither always present nor safe from two threads at once.
struct DbgHelp {
    using SymSetOptionsFn = DWORD(WINAPI*)(DWORD);
    using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
    using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFOW);
    using SymGetLineFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINEW64);
    using SymRefreshModuleListFn = BOOL(WINAPI*)(HANDLE);

    SymFromAddrFn from_addr = nullptr;
    SymGetLineFromAddrFn line_from_addr = nullptr;
    SymRefreshModuleListFn refresh = nullptr;
    // True once the required functions were found and the symbol handler started. line_from_addr
    // and refresh can be null even then, so they are tested before each use.
    bool ready = false;
    std::mutex mutex;

    DbgHelp() {
        // Looked for in the system folder only, so a dbghelp.dll beside the program is not picked
        // up. It stays loaded, since the pointers taken from it are used until the program ends.
        HMODULE dll = LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dll) return;
        const auto get = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
        const auto set_options = reinterpret_cast<SymSetOptionsFn>(get("SymSetOptions"));
        const auto initialize = reinterpret_cast<SymInitializeFn>(get("SymInitializeW"));
        from_addr = reinterpret_cast<SymFromAddrFn>(get("SymFromAddrW"));
        line_from_addr = reinterpret_cast<SymGetLineFromAddrFn>(get("SymGetLineFromAddrW64"));
        refresh = reinterpret_cast<SymRefreshModuleListFn>(get("SymRefreshModuleList"));
        if (!set_options || !initialize || !from_addr) return;
        // Set before initialize, which lists all loaded modules: with deferred loads, a module's
        // symbols are read only when an address in it is looked up.
        set_options(SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
        ready = initialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }
};

// Every thread begins there; below it a walk reads stray words. Looked up
// at load time, so the fault report needs no lookup.
const DWORD64 thread_start =
    reinterpret_cast<DWORD64>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUserThreadStart"));

// Loaded on first use; the language guarantees that two threads arriving together construct it
// once.
DbgHelp& dbghelp() {
    static DbgHelp instance;
    return instance;
}

std::string demangle(const std::string& name) {
    int status = 0;
    // The result is allocated with malloc, hence std::free. A name that is not mangled gives a
    // nonzero status and is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

}  // namespace

DWORD64 function_start(const void* address) {
    DWORD64 base = 0;
    const PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &base, nullptr);
    // The table stores offsets from the module's base: base 0x140000000 and BeginAddress 0x1a20
    // give 0x140001a20.
    return f ? base + f->BeginAddress : 0;
}

void module_offset(const void* address, char* out, std::size_t size) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"??";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module))
        GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
    std::snprintf(out, size, "%ls+0x%llx", name, static_cast<unsigned long long>(offset));
}

std::string format_frames(void* const* frames, int count) {
    DbgHelp& help = dbghelp();
    std::lock_guard<std::mutex> lock(help.mutex);
    // Modules loaded since the start are known only after a refresh.
    if (help.ready && help.refresh) help.refresh(GetCurrentProcess());
    std::string out;
    // SYMBOL_INFOW ends in a one-character name array; the 512 characters behind it are the room
    // for the name that MaxNameLen announces.
    alignas(SYMBOL_INFOW) unsigned char storage[sizeof(SYMBOL_INFOW) + 512 * sizeof(wchar_t)];
    for (int i = 0; i < count; ++i) {
        // Tests the frame before, so the thread start routine itself is still printed and the list
        // ends after it.
        if (i > 0 && thread_start && function_start(frames[i - 1]) == thread_start) break;
        HMODULE holder = nullptr;
        // An address outside every loaded module is taken as the end of the usable stack.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                static_cast<LPCWSTR>(frames[i]), &holder))
            break;
        // A return address points past the call; look up the call itself.
        const auto addr = reinterpret_cast<DWORD64>(frames[i]) - (i > 0 ? 1 : 0);
        char head[48];
        std::snprintf(head, sizeof head, "  #%-2d 0x%016llx ", i, static_cast<unsigned long long>(addr));
        out += head;
        std::string name = "??";
        std::string where;
        if (help.ready) {
            auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(storage);
            std::memset(storage, 0, sizeof storage);
            // The size of the bare structure, without the room for the name behind it.
            symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
            symbol->MaxNameLen = 512;
            DWORD64 displacement = 0;
            if (help.from_addr(GetCurrentProcess(), addr, &displacement, symbol))
                name = demangle(narrow(std::wstring(symbol->Name, symbol->NameLen)));
            IMAGEHLP_LINEW64 line{};
            line.SizeOfStruct = sizeof line;
            DWORD column = 0;
            if (help.line_from_addr && help.line_from_addr(GetCurrentProcess(), addr, &column, &line) &&
                line.FileName)
                where = " at " + narrow(line.FileName) + ":" + std::to_string(line.LineNumber);
        }
        if (where.empty()) {
            char module[MAX_PATH + 32];
            module_offset(reinterpret_cast<const void*>(addr), module, sizeof module);
            where = std::string(" (") + module + ")";
        }
        out += "in " + name + where + "\n";
    }
    return out;
}

// The context is taken by value: each round turns this copy into the caller's registers and leaves
// the original as it was.
int walk_stack(CONTEXT context, void** frames, int max_frames) {
    int n = 0;
    while (n < max_frames && context.Rip) {
        // The first entry is the current instruction, not a return address, which is why
        // format_frames subtracts nothing from frame 0.
        frames[n++] = reinterpret_cast<void*>(context.Rip);
        if (thread_start && function_start(frames[n - 1]) == thread_start) break;
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (!function) {
            // A leaf function: its return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            // Together with the read above this does what a ret would: take the 8-byte return
            // address and drop it from the stack.
            context.Rsp += 8;
        } else {
            void* handler_data = nullptr;
            DWORD64 establisher = 0;
            // Undoes the function's prolog from its unwind data and writes the caller's Rip, Rsp
            // and saved registers into context. UNW_FLAG_NHANDLER means that no exception handler
            // is looked for.
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                             &establisher, nullptr);
        }
    }
    return n;
}

}  // namespace platform::win32

namespace platform {

// With skip 0 the list begins in the function that called this one; each further step drops one
// more caller. At most kMaxFrames addresses are kept.
std::string stack_trace(int skip) {
    void* frames[win32::kMaxFrames];
    // Never this function itself.
    const USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), win32::kMaxFrames, frames, nullptr);
    return win32::format_frames(frames, n);
}

}  // namespace platform
