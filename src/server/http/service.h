#pragma once
// The routes of the service: papers, owner keys, views and attempts, the
// dashboard, sync, downloads and the web pages.

#include <cstddef>
#include <filesystem>
#include <string>

namespace httplib {
class Server;
}

namespace server {
class Storage;
}

namespace service {

struct Options {
    // The service's public origin without a trailing "/" (behind a reverse
    // proxy it cannot know it); empty: answers carry no absolute links.
    std::string public_url;
    std::filesystem::path web_dir;
    std::filesystem::path downloads_dir;  // empty: nothing to download
    bool log_requests = true;             // one line per request on stderr
};

// Body limits per kind of route: a sync push carries a whole bank (5 000
// rows and 500 long history lines pass 10 MB), a paper is small, the rest
// are a few fields.
inline constexpr std::size_t kSyncBodyLimit = 48u << 20;
inline constexpr std::size_t kPaperBodyLimit = 2u << 20;
inline constexpr std::size_t kSmallBodyLimit = 64u << 10;
// Above this the library refuses a body before any route sees it.
inline constexpr std::size_t kMaxBody = kSyncBodyLimit;

// Paper documents nest a few levels (questions, options); deeper ones are
// refused.
inline constexpr int kMaxDocDepth = 32;
// The history a sync answer carries: the clients know the ids of their last
// 2 000 lines only, so an older one would come back as new.
inline constexpr int kSyncHistoryLimit = 500;
inline constexpr int kRecentAttempts = 50;

void install(httplib::Server& http, server::Storage& storage, const Options& options);

// Milliseconds since 1970-01-01 UTC.
std::int64_t now_ms();

}  // namespace service
