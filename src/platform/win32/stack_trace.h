#pragma once
// Call stacks on Windows: return addresses from the unwinder, names and
// source lines from DbgHelp when the system has it (it also reads the
// DWARF lines of a MinGW build under Wine), else module and offset.

#include <windows.h>

#include <string>

namespace platform::win32 {

constexpr int kMaxFrames = 62;  // CaptureStackBackTrace's own bound

// One line per return address, innermost first.
std::string format_frames(void* const* frames, int count);

// Walks the stack of a stopped thread or a fault from its register state
// (x64 unwind tables; no allocation, no DbgHelp). Returns the frame count.
int walk_stack(CONTEXT context, void** frames, int max_frames);

// The start of the function holding `address`, from the x64 unwind tables;
// 0 for a leaf or unknown code.
DWORD64 function_start(const void* address);

// "module.exe+0x1a2b" into `out` without allocating; for the fault report.
void module_offset(const void* address, char* out, std::size_t size);

}  // namespace platform::win32
