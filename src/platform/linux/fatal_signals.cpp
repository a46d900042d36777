// On a fatal signal, write every thread's stack into the crash log before the
// process dies. Only async-signal-safe calls after installation: raw write(),
// backtrace_symbols_fd() (preloaded), tgkill() to ask each other thread to
// dump its own stack from its own signal handler.

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "linux/stack_trace.h"
#include "platform.h"

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
const int kDumpSignal = SIGRTMIN + 5;

std::atomic<int> log_fd{-1};
std::atomic<bool> crashing{false};
std::atomic<pid_t> dump_ack{0};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

pid_t gettid_raw() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void put(const char* s) {
    const int fd = log_fd.load();
    if (fd >= 0) (void)!::write(fd, s, std::strlen(s));
}

void put_num(long v) {
    char buf[24];
    int i = sizeof buf;
    buf[--i] = '\0';
    const bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg) buf[--i] = '-';
    put(buf + i);
}

// "Thread 1234 (name):" with the name from /proc, read without allocating.
void put_thread_header(pid_t tid, const char* note) {
    char path[64] = "/proc/self/task/";
    char num[24];
    int n = 0;
    for (long v = tid; v; v /= 10) num[n++] = static_cast<char>('0' + v % 10);
    size_t len = std::strlen(path);
    while (n) path[len++] = num[--n];
    std::memcpy(path + len, "/comm", 6);
    char name[32] = "";
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t r = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (r > 0) name[r - 1] = '\0';  // drop the line feed
    }
    put("Thread ");
    put_num(tid);
    put(" (");
    put(name);
    put(")");
    put(note);
    put(":\n");
}

void dump_own_stack(int skip) {
    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, kMaxFrames);
    if (n > skip && log_fd.load() >= 0) ::backtrace_symbols_fd(frames + skip, n - skip, log_fd.load());
}

void on_dump_request(int) {
    put_thread_header(gettid_raw(), "");
    dump_own_stack(1);
    dump_ack.store(gettid_raw());
}

void dump_other_threads(pid_t self) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    char buf[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            struct Entry {
                ino64_t ino;
                off64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* e = reinterpret_cast<const Entry*>(buf + off);
            off += e->reclen;
            long tid = 0;
            for (const char* p = e->name; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (tid <= 0 || tid == self) continue;
            dump_ack.store(0);
            if (::syscall(SYS_tgkill, ::getpid(), tid, kDumpSignal) != 0) continue;
            // Wait up to half a second for the thread to answer.
            for (int i = 0; i < 500 && dump_ack.load() != tid; ++i) {
                const timespec ms{0, 1000000};
                ::nanosleep(&ms, nullptr);
            }
            put("\n");
        }
    }
    ::close(dir);
}

void on_fatal(int sig, siginfo_t*, void*) {
    if (crashing.exchange(true)) {
        // A second fault while reporting: give up at once.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    put("\n!!! fatal signal ");
    put_num(sig);
    put(" (");
    put(signal_name(sig));
    put(") — stacks of all threads\n");
    const pid_t self = gettid_raw();
    put_thread_header(self, " [crashed]");
    dump_own_stack(1);
    put("\n");
    dump_other_threads(self);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void install_fatal_handler(int fd) {
    log_fd.store(fd);
    // backtrace() loads the unwinder on first use, which allocates: do it now.
    void* warm[2];
    ::backtrace(warm, 2);

    // A stack overflow leaves no stack to run the handler on: give it its own.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);

    struct sigaction dump {};
    dump.sa_handler = on_dump_request;
    dump.sa_flags = SA_RESTART;
    sigemptyset(&dump.sa_mask);
    ::sigaction(kDumpSignal, &dump, nullptr);
}

}  // namespace platform
