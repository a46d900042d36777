#pragma once
// The service's HTTP server: cpp-httplib with a worker pool sized for many
// keep-alive clients (each holds a worker while its connection is open), a
// deep listen queue, and a plain SO_REUSEADDR socket so a busy port is an
// error instead of a silently shared one.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace server {

class Listener final : public httplib::Server {
public:
    Listener(std::size_t workers, std::size_t max_body);

    // Binds host:port (port 0: a free one). The bound port, or -1 with
    // `error` set (a Chinese text naming a busy port as such).
    int bind(const std::string& host, int port, std::string& error);
};

}  // namespace server
