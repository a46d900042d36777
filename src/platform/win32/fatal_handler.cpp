// On a fatal fault (access violation, stack overflow, abort, ...) write the
// stacks of all threads to the crash log before the process ends. The report
// allocates nothing: raw WriteFile, the x64 unwind tables, module names.
// Other threads are stopped one by one (SuspendThread) for their stacks.

#include <windows.h>

#include <io.h>
#include <tlhelp32.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "win32/stack_trace.h"

namespace platform {

namespace {

std::atomic<HANDLE> log_handle{INVALID_HANDLE_VALUE};
std::atomic<bool> crashing{false};

void put(const char* s) {
    const HANDLE h = log_handle.load();
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, s, static_cast<DWORD>(std::strlen(s)), &written, nullptr);
}

const char* exception_name(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xC0000409: return "STATUS_STACK_BUFFER_OVERRUN";
    default: return "?";
    }
}

void put_stack(const CONTEXT& context) {
    void* frames[win32::kMaxFrames];
    const int n = win32::walk_stack(context, frames, win32::kMaxFrames);
    for (int i = 0; i < n; ++i) {
        char module[MAX_PATH + 32];
        win32::module_offset(frames[i], module, sizeof module);
        char line[MAX_PATH + 96];
        std::snprintf(line, sizeof line, "  #%-2d 0x%016llx %s\n", i,
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frames[i])), module);
        put(line);
    }
}

void put_thread_header(DWORD tid, const char* note) {
    char line[64];
    std::snprintf(line, sizeof line, "Thread %lu%s:\n", static_cast<unsigned long>(tid), note);
    put(line);
}

void dump_other_threads() {
    const DWORD self = GetCurrentThreadId(), pid = GetCurrentProcessId();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid || entry.th32ThreadID == self) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                   entry.th32ThreadID);
        if (!thread) continue;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_FULL;
            if (GetThreadContext(thread, &context)) {
                put_thread_header(entry.th32ThreadID, "");
                put_stack(context);
                put("\n");
            }
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

LONG WINAPI on_fatal(EXCEPTION_POINTERS* info) {
    // A second fault while reporting: give up at once.
    if (crashing.exchange(true)) return EXCEPTION_EXECUTE_HANDLER;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    char head[160];
    std::snprintf(head, sizeof head, "\n!!! fatal exception 0x%08lx (%s) at 0x%016llx — stacks of all threads\n",
                  static_cast<unsigned long>(code), exception_name(code),
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress)));
    put(head);
    put_thread_header(GetCurrentThreadId(), " [crashed]");
    put_stack(*info->ContextRecord);
    put("\n");
    dump_other_threads();
    // Ends the process with the exception's code, without the system's
    // error dialog: the report is written.
    return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort(int) {
    if (!crashing.exchange(true)) {
        put("\n!!! fatal signal 22 (SIGABRT) — stacks of all threads\n");
        put_thread_header(GetCurrentThreadId(), " [crashed]");
        CONTEXT context{};
        RtlCaptureContext(&context);
        put_stack(context);
        put("\n");
        dump_other_threads();
    }
    std::signal(SIGABRT, SIG_DFL);  // abort() then ends the process
}

}  // namespace

void install_fatal_handler(int fd) {
    log_handle.store(fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE);
    // A stack overflow leaves no stack to report on: keep some in reserve.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
    // The unwinder's tables of the modules are looked up once now, not
    // first in the fault.
    CONTEXT warm{};
    RtlCaptureContext(&warm);
    void* frames[4];
    win32::walk_stack(warm, frames, 4);
    SetUnhandledExceptionFilter(on_fatal);
    std::signal(SIGABRT, on_abort);
}

}  // namespace platform
