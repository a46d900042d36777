// Notices of this layer for the program's log.

#include <mutex>
#include <set>
#include <utility>

#include "common/notice.h"
#include "platform.h"

namespace platform {

namespace {

std::mutex& notice_lock() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& handler() {
    static std::function<void(const std::string&)> h;
    return h;
}

}  // namespace

void set_notice_handler(std::function<void(const std::string&)> h) {
    std::lock_guard<std::mutex> guard(notice_lock());
    handler() = std::move(h);
}

namespace common {

void notice(const std::string& message) {
    std::function<void(const std::string&)> h;
    {
        std::lock_guard<std::mutex> guard(notice_lock());
        // Once a process: the same file is met at every load and save.
        static std::set<std::string> given;
        if (!handler() || !given.insert(message).second) return;
        h = handler();
    }
    h(message);
}

}  // namespace common

}  // namespace platform
