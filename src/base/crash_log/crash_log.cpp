#include "crash_log/crash_log.h"

#include <cxxabi.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "config_store/data_folder.h"
#include "platform.h"

namespace crash_log {

namespace {

int log_fd = -1;  // the open log for trace and redirection; -1 when not open

// One writer at a time, and every line leaves in a single write, so lines
// from several threads never mix (the log places each write whole).
std::mutex& write_lock() {
    static std::mutex m;
    return m;
}

void write_fd(int fd, const std::string& text) { platform::write_log(fd, text); }

// Opens the log for appending, making its folder when missing. Both are for
// the owner alone (the log holds questions, answers and paths); a log left
// readable by an older build is narrowed.
int open_append(const std::string& path) {
    if (path.empty()) return -1;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec)) platform::make_private(folder.string());
    return platform::open_log(path);
}

std::string now(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    return std::strftime(buf, sizeof buf, format, &tm) ? std::string(buf) : std::string();
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

void append_to_log(const std::string& text) {
    std::lock_guard<std::mutex> guard(write_lock());
    if (log_fd >= 0) {
        write_fd(log_fd, text);
        return;
    }
    const int fd = open_append(err_log_path());
    if (fd < 0) return;
    write_fd(fd, text);
    platform::close_log(fd);
}

[[noreturn]] void on_terminate() {
    if (std::current_exception()) {
        try {
            report_uncaught("std::terminate");
        } catch (...) {
        }
    } else {
        append_to_log("\nstd::terminate called without an active exception\n");
    }
    std::abort();  // the fatal-signal handler adds every thread's stack
}

}  // namespace

std::string err_log_path() {
    const std::string roaming = platform::roaming_data_dir();
    if (roaming.empty()) return {};
    return (std::filesystem::path(roaming) / config_store::BRAND / "error.log").string();
}

void install() {
    const std::string path = err_log_path();
    const int fd = open_append(path);
    if (fd < 0) return;
    {
        std::lock_guard<std::mutex> guard(write_lock());
        log_fd = fd;
        write_fd(fd, "\n==== " + now("%Y-%m-%d %H:%M:%S") + " 启动 v" + config_store::APP_VERSION + " ====\n");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    platform::redirect_std_streams(fd);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a line reaches the file when it ends
    std::set_terminate(on_terminate);
    platform::install_fatal_handler(fd);
    platform::set_notice_handler([](const std::string& notice) { trace(notice); });
}

void trace(const std::string& message) {
    std::lock_guard<std::mutex> guard(write_lock());
    if (log_fd >= 0) write_fd(log_fd, now("%H:%M:%S") + " " + message + "\n");
}

std::string failure_report() {
    std::string type = "unknown exception";
    if (const std::type_info* info = abi::__cxa_current_exception_type()) type = demangle(info->name());
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    std::string stack = platform::last_throw_stack();
    if (stack.empty()) stack = platform::stack_trace(1);
    return "Traceback (most recent call first):\n" + stack + type + ": " + message + "\n";
}

std::string current_exception_name() {
    const std::type_info* info = abi::__cxa_current_exception_type();
    if (!info) return "Error";
    std::string name = demangle(info->name());
    const size_t colon = name.rfind("::");
    if (colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

void report_handler_failure(const char* qualified_name) {
    std::string report;
    try {
        report = "\n--- " + now("%H:%M:%S") + " " + qualified_name + " ---\n" + failure_report();
    } catch (...) {
        return;
    }
    // Opened anew each time: a handler may fail while the log is not open.
    std::lock_guard<std::mutex> guard(write_lock());
    const int fd = open_append(err_log_path());
    if (fd < 0) return;
    write_fd(fd, report);
    platform::close_log(fd);
}

void report_uncaught(const char* where) {
    std::string report;
    try {
        report = "\nUncaught exception in " + std::string(where) + ":\n" + failure_report();
    } catch (...) {
        return;
    }
    append_to_log(report);
}

}  // namespace crash_log
