#include "pairing_guard.h"

namespace remote_server {

namespace {
// Past this many addresses the unlocked ones are forgotten, so a flood of
// addresses cannot grow the table; the per-code count still holds them.
constexpr std::size_t kMaxClients = 1024;
}  // namespace

int PairingGuard::locked_for(const std::string& client, Clock::time_point now) {
    std::lock_guard lock(mu_);
    const auto it = clients_.find(client);
    if (it == clients_.end() || it->second.locked_until <= now) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.locked_until - now);
    return static_cast<int>((left.count() + 999) / 1000);
}

bool PairingGuard::wrong(const std::string& client, Clock::time_point now) {
    std::lock_guard lock(mu_);
    if (clients_.size() >= kMaxClients) forget_stale(now);
    Client& c = clients_[client];
    if (c.locked_until != Clock::time_point{} && c.locked_until <= now) c = Client{};  // served its time
    if (++c.wrong >= kWrongPerClient) {
        c.wrong = 0;
        c.locked_until = now + kLockout;
    }
    if (++wrong_for_code_ >= kWrongPerCode) {
        wrong_for_code_ = 0;
        return true;
    }
    return false;
}

void PairingGuard::right(const std::string& client) {
    std::lock_guard lock(mu_);
    clients_.erase(client);
}

void PairingGuard::reset() {
    std::lock_guard lock(mu_);
    clients_.clear();
    wrong_for_code_ = 0;
}

void PairingGuard::forget_stale(Clock::time_point now) {
    for (auto it = clients_.begin(); it != clients_.end();)
        it = it->second.locked_until > now ? std::next(it) : clients_.erase(it);
}

}  // namespace remote_server
