/*
 * Binds port 0 on all IPv4 addresses, so the system picks a free port, and reads its number back
 * with getsockname; if a step fails, port_ stays 0 and ok() is false.
 */
#include "held_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

HeldPort::HeldPort() : sock_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (sock_ >= 0 && ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(sock_, 1) == 0 &&
        ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

HeldPort::~HeldPort() {
    if (sock_ >= 0) ::close(sock_);
}

}  // namespace test_support
