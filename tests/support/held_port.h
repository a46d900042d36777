#pragma once

namespace test_support {

// A TCP port on every address that this process binds and listens on for
// as long as the object lives: a port another program holds.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

private:
    int sock_ = -1;
    int port_ = 0;
};

}  // namespace test_support
