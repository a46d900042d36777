// Stacks for the crash log: the caller's, the last throw's, and what the
// fatal handler writes when a process dies (a probe process of its own).

#include <gtest/gtest.h>

#include <stdexcept>

#include "child_process.h"
#include "platform.h"
#include "scratch.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Kept out of line so that it has a frame of its own for the trace to name.
__attribute__((noinline)) std::string stack_from_named_function() {
    std::string s = platform::stack_trace();
    asm volatile("");  // no tail call: this frame stays on the stack
    return s;
}

__attribute__((noinline)) void throwing_named_function() { throw std::runtime_error("boom"); }

TEST(StackTrace, NamesTheCallerFirst) {
    const std::string stack = stack_from_named_function();
    ASSERT_FALSE(stack.empty());
    // The trace holds one frame a line, so the text before the first newline is the innermost
    // frame.
    const std::string first = stack.substr(0, stack.find('\n'));
    EXPECT_TRUE(contains(first, "stack_from_named_function")) << stack;
    EXPECT_FALSE(contains(stack, "platform::stack_trace")) << "not the function itself";
    EXPECT_TRUE(contains(stack, "crash_test.cpp:")) << "source lines\n" << stack;
    EXPECT_FALSE(contains(stack, "(??+")) << "nothing past the thread's start\n" << stack;
}

TEST(StackTrace, LastThrowStackIsTheThrowersOwn) {
    try {
        throwing_named_function();
    } catch (const std::exception&) {
    }
    // Asked for after the catch has unwound the thrower's frame, so the stack must have been kept
    // at the moment of the throw.
    const std::string stack = platform::last_throw_stack();
    EXPECT_TRUE(contains(stack, "throwing_named_function")) << stack;
}

TEST(FatalHandler, WritesTheStacksAndTheProcessEnds) {
    win32_test::ScratchDir dir;
    // The handler must log without changing how the process ends: the access violation's code
    // 0xc0000005 comes through as the exit code, and abort() gives its usual 3.
    const struct {
        std::string step;
        DWORD exit_code;
        std::string header;
    } cases[] = {
        {"crash", EXCEPTION_ACCESS_VIOLATION, "!!! fatal exception 0xc0000005 (EXCEPTION_ACCESS_VIOLATION)"},
        {"abort", 3, "!!! fatal signal 22 (SIGABRT)"},
    };
    for (const auto& c : cases) {
        const std::string log = dir / (c.step + ".log");
        win32_test::ChildProcess probe(win32_test::helper_path("win32_probe.exe"), {c.step, log});
        ASSERT_TRUE(probe.started());
        // Waiting comes before reading, so that the log is complete. A probe that hangs gives
        // STILL_ACTIVE, which matches neither expected code.
        EXPECT_EQ(probe.wait(60000), c.exit_code) << c.step;
        const std::string text = win32_test::read_all(log);
        EXPECT_TRUE(contains(text, c.header)) << text;
        // The first frame must follow its heading directly and carry an address; the next check
        // wants a module name with an offset.
        EXPECT_TRUE(contains(text, "[crashed]:\n  #0  0x")) << text;
        EXPECT_TRUE(contains(text, "win32_probe.exe+0x")) << text;
    }
}

}  // namespace
