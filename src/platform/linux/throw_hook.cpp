// C++ exceptions carry no stack. Every throw goes through the runtime's
// __cxa_throw; defining it in the program puts us first in line, so the
// thrower's stack is noted (addresses only, cheap) before the real one runs.

#include <dlfcn.h>
#include <execinfo.h>

#include "linux/stack_trace.h"
#include "platform.h"

namespace {

struct ThrowStack {
    void* frames[platform::kMaxFrames];
    int count = 0;
};
thread_local ThrowStack last_throw;

// The runtime declares the type argument as std::type_info*; the compiler
// knows the function as taking void*, and both are one pointer.
using CxaThrow = void (*)(void*, void*, void (*)(void*));

}  // namespace

extern "C" void __cxa_throw(void* obj, void* type, void (*destroy)(void*)) {
    last_throw.count = ::backtrace(last_throw.frames, platform::kMaxFrames);
    static const auto real = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    real(obj, type, destroy);
    __builtin_unreachable();
}

namespace platform {

std::string last_throw_stack() {
    // Frame 0 is our hook: leave it out.
    return last_throw.count > 1 ? format_frames(last_throw.frames + 1, last_throw.count - 1) : std::string();
}

}  // namespace platform
