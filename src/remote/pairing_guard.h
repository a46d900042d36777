#pragma once
// Limits wrong pair codes, so a six-digit code on a LAN cannot be tried
// through: a client address is locked for a while after a few wrong codes,
// and after many wrong codes from anywhere the code itself must be redrawn.
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace remote_server {

class PairingGuard final {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kWrongPerClient = 5;
    static constexpr std::chrono::seconds kLockout{30};
    static constexpr int kWrongPerCode = 20;

    // Seconds the client must still wait (rounded up); 0 when it may try.
    int locked_for(const std::string& client, Clock::time_point now = Clock::now());
    // A wrong code. True when the pair code has now had too many and must be
    // redrawn (the count starts again).
    bool wrong(const std::string& client, Clock::time_point now = Clock::now());
    void right(const std::string& client);
    // A new pairing era: nothing counted.
    void reset();

private:
    struct Client {
        int wrong = 0;
        Clock::time_point locked_until{};
    };
    void forget_stale(Clock::time_point now);

    std::mutex mu_;
    std::map<std::string, Client> clients_;
    int wrong_for_code_ = 0;
};

}  // namespace remote_server
