// Exercises the crash log in a process of its own (it takes over stdout and
// stderr). One mode per run:
//   slot       a guarded handler throws; the program carries on
//   notify     an event handler throws inside the guarded event dispatch
//   thread     a guarded thread body throws
//   lines      many threads write log lines at once
//   segv       a fault with two other threads alive
//   terminate  an exception escapes an unguarded thread
//   seal       seals and opens a secret (what the key file's checks say goes to the log)

#include <pthread.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/guarded_application.h"
#include "crash_log/crash_log.h"
#include "crash_log/safe_slot.h"
#include "platform.h"

namespace {

[[gnu::noinline]] void explode_here(const std::string& message) { throw std::runtime_error(message); }

// A real fault, not a raised signal. The fault is the point: the sanitizer
// build must not stop the probe at the null store before it happens.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void fault() {
    volatile int* volatile nowhere = nullptr;  // read back: GCC cannot drop the store as unreachable
    *nowhere = 1;
}

void sleeper_thread() {
    pthread_setname_np(pthread_self(), "sleeper");
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    crash_log::install();

    if (mode == "slot") {
        auto handler = crash_log::safe_slot("Probe.explode", [] { explode_here("boom 炸了"); });
        handler();
        std::printf("carried on\n");
    } else if (mode == "notify") {
        GuardedApplication app(argc, argv);
        QTimer::singleShot(0, &app, [] { explode_here("event handler failed"); });
        QTimer::singleShot(50, &app, [] {
            std::printf("event loop alive\n");
            QCoreApplication::quit();
        });
        return app.exec();
    } else if (mode == "thread") {
        std::thread t([] { crash_log::guarded("ProbeThread.run", [] { explode_here("worker failed"); }); });
        t.join();
        std::printf("carried on\n");
    } else if (mode == "lines") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t] {
                const std::string pad(120, static_cast<char>('a' + t));
                for (int i = 0; i < 200; ++i) {
                    crash_log::trace("trace " + std::to_string(t) + " " + pad);
                    std::printf("stdout %d %s\n", t, pad.c_str());
                    std::fprintf(stderr, "stderr %d %s\n", t, pad.c_str());
                }
            });
        }
        for (auto& t : threads) t.join();
    } else if (mode == "segv") {
        std::thread a(sleeper_thread), b(sleeper_thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fault();
        a.join();
        b.join();
    } else if (mode == "terminate") {
        std::thread t([] { explode_here("nobody caught this"); });
        t.join();
    } else if (mode == "seal") {
        const auto sealed = platform::protect("secret");
        std::printf("%s\n", sealed && platform::unprotect(*sealed) == "secret" ? "opened" : "refused");
    } else {
        return 2;
    }
    return 0;
}
