// C++ exceptions carry no stack. On Windows every throw raises a structured
// exception first (GCC's unwinder and MSVC's runtime alike), and a vectored
// handler sees it on the thrower's stack before any frame unwinds: the
// stack is noted there (addresses only, cheap) and the search goes on.

#include <windows.h>

#include <cxxabi.h>
#include <unwind.h>

#include <algorithm>

#include "platform.h"
#include "win32/stack_trace.h"

namespace {

// GCC's SEH unwinder: STATUS_USER_DEFINED | 'GCC' for a throw.
constexpr DWORD kGccThrow = 0x20474343;
// MSVC's runtime: 0xE0 | "msc".
constexpr DWORD kMsvcThrow = 0xE06D7363;

struct ThrowStack {
    void* frames[platform::win32::kMaxFrames];
    int count = 0;
};
thread_local ThrowStack last_throw;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (code != kGccThrow && code != kMsvcThrow) return EXCEPTION_CONTINUE_SEARCH;
    ThrowStack& s = last_throw;
    s.count = RtlCaptureStackBackTrace(0, platform::win32::kMaxFrames, s.frames, nullptr);
    // Above the thrower sit this handler, the system's dispatch and the
    // runtime's throw: the stack starts below the last of those.
    static const DWORD64 runtime[] = {reinterpret_cast<DWORD64>(&__cxa_throw),
                                      reinterpret_cast<DWORD64>(&_Unwind_RaiseException)};
    int first = 0;
    for (int i = 0; i < s.count; ++i) {
        const DWORD64 start = platform::win32::function_start(s.frames[i]);
        if (start == runtime[0] || start == runtime[1]) first = i + 1;
    }
    if (first > 0) {
        std::copy(s.frames + first, s.frames + s.count, s.frames);
        s.count -= first;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Installed with the program, before any throw.
const PVOID handler = AddVectoredExceptionHandler(1, on_exception);

}  // namespace

namespace platform {

std::string last_throw_stack() {
    (void)handler;
    return last_throw.count > 0 ? win32::format_frames(last_throw.frames, last_throw.count) : std::string();
}

}  // namespace platform
