// Readable call stacks: return addresses from the unwinder, names and source
// lines from the binaries' symbol and debug information (elfutils).

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "linux/stack_trace.h"
#include "platform.h"

namespace platform {

namespace {

std::string demangle(const char* name) {
    if (!name) return "??";
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so free must release it. A plain C name
    // such as main is not mangled: it gives a nonzero status and is returned unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

std::string basename_of(const char* path) {
    if (!path) return "??";
    const std::string p(path);
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string format_frames(void* const* frames, int count) {
    static const Dwfl_Callbacks callbacks = {
        dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, nullptr};
    std::unique_ptr<Dwfl, void (*)(Dwfl*)> dwfl(dwfl_begin(&callbacks), dwfl_end);
    if (dwfl) {
        dwfl_report_begin(dwfl.get());
        // The modules come from this process's own memory map, read anew on each call, so
        // libraries loaded since the last one are found.
        dwfl_linux_proc_report(dwfl.get(), ::getpid());
        dwfl_report_end(dwfl.get(), nullptr, nullptr);
    }
    std::string out;
    for (int i = 0; i < count; ++i) {
        // A return address points past the call; look up the call itself.
        const auto addr = reinterpret_cast<Dwarf_Addr>(frames[i]) - (i > 0 ? 1 : 0);
        char head[48];
        std::snprintf(head, sizeof head, "  #%-2d 0x%016lx ", i, static_cast<unsigned long>(addr));
        out += head;
        Dwfl_Module* mod = dwfl ? dwfl_addrmodule(dwfl.get(), addr) : nullptr;
        const char* sym = mod ? dwfl_module_addrname(mod, addr) : nullptr;
        out += "in " + demangle(sym);
        const char* file = nullptr;
        int line = 0;
        if (Dwfl_Line* src = mod ? dwfl_module_getsrc(mod, addr) : nullptr)
            file = dwfl_lineinfo(src, nullptr, &line, nullptr, nullptr, nullptr);
        if (file) {
            out += " at " + std::string(file) + ":" + std::to_string(line);
        } else if (mod) {
            const char* mod_name = dwfl_module_info(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            out += " (" + basename_of(mod_name) + ")";
        }
        out += '\n';
    }
    return out;
}

std::string stack_trace(int skip) {
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    // With skip 0 and n = 10, first is 1 and 9 frames are printed. A skip beyond the depth is
    // capped at n, which leaves a count of 0 and an empty string.
    const int first = std::min(n, skip + 1);  // never show this function itself
    return format_frames(frames + first, n - first);
}

}  // namespace platform
