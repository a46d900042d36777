#pragma once
// The HTTP interface of the phone remote: the request checks every request
// passes, the routes and the answers of failed requests.

#include <cstddef>

namespace httplib {
class Server;
}

namespace remote_server::detail {

struct Context;

// Requests beyond these wait in the listen queue: no host on the LAN can
// take all memory or threads.
inline constexpr std::size_t kWorkers = 16;
inline constexpr std::size_t kQueuedConnections = 32;
inline constexpr std::size_t kMaxBody = 64 * 1024;
// Asks wait for the model for up to a minute and more; past this many at
// once an ask is turned away, so previews always find a worker.
inline constexpr int kMaxAsks = 4;

void install_routes(httplib::Server& http, Context& ctx);

}  // namespace remote_server::detail
