/*
 * Configures the HTTP server's workers, timeouts and socket options, and binds it with a readable
 * reason when that fails. The library reports only that a bind failed, so bind_problem repeats the
 * attempt on a socket of its own and turns errno into text. Listener::bind tries a fixed port this
 * way first, then binds the real socket and lengthens its queue. Accepting connections is left to
 * the caller.
 */
#include "http/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {

namespace {

constexpr int kBacklog = 1024;

// Takes the place of the library's own socket options, which use SO_REUSEPORT where the platform
// has it. SO_REUSEADDR still allows a quick restart while old connections linger in TIME_WAIT.
void plain_reuse(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why host:port cannot be bound, found by trying it the way the server will;
// empty when it can.
std::string bind_problem(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return "无法解析监听地址 " + host;
    std::string problem;
    const int sock = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (sock < 0) {
        problem = std::string("无法建立套接字：") + std::strerror(errno);
    } else {
        plain_reuse(sock);
        if (::bind(sock, found->ai_addr, found->ai_addrlen) != 0) {
            if (errno == EADDRINUSE)
                problem = "端口 " + service + " 已被占用（另一个程序正在使用它），请换一个 --port";
            else if (errno == EACCES)
                problem = "没有权限使用端口 " + service;
            else
                problem = "无法监听 " + host + ":" + service + "：" + std::strerror(errno);
        }
        // Closed after the text is made, because close may change errno, and before the real bind,
        // which would otherwise find the port taken.
        close(sock);
    }
    freeaddrinfo(found);
    return problem;
}

}  // namespace

Listener::Listener(std::size_t workers, std::size_t max_body) {
    // The library owns the pool it gets here and deletes it.
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    set_socket_options(plain_reuse);
    set_payload_max_length(max_body);
    set_keep_alive_max_count(1000);
    // An idle connection gives its worker back after 10 seconds.
    set_keep_alive_timeout(10);
    set_read_timeout(30);
    set_write_timeout(30);
    set_tcp_nodelay(true);
}

int Listener::bind(const std::string& host, int port, std::string& error) {
    // For port 0 the system picks a free port, so there is nothing to try beforehand.
    if (port != 0) {
        error = bind_problem(host, port);
        if (!error.empty()) return -1;
    }
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        // Another program can take the port between the first try and the real bind, so the reason
        // is looked up again. The general text covers a second try that succeeds, so -1 never
        // comes with an empty `error`.
        error = bind_problem(host, port);
        if (error.empty()) error = "无法监听 " + host + ":" + std::to_string(port);
        return -1;
    }
    // The library listens with a queue of 5; a second listen() only widens it.
    ::listen(svr_sock_, kBacklog);
    return bound;
}

}  // namespace server
