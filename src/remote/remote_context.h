#pragma once
// The service context shared by the control operations and the request
// threads. Internal to the service.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "ocr_ai/ocr_engine.h"
#include "pairing_guard.h"
#include "preview_frames.h"

namespace httplib {
class Server;
}

namespace remote_server::detail {

// One run of the HTTP server and the thread of its loop.
struct Run {
    std::unique_ptr<httplib::Server> http;
    std::thread loop;
    std::shared_ptr<std::atomic<bool>> released;  // wakes a loop that waits for a free worker
    std::shared_ptr<std::atomic<bool>> ended;     // set when the loop (and its workers) ended
};

struct Context {
    Context();
    ~Context();

    // Guards the fields below it up to `engine_mu`.
    mutable std::mutex mu;
    std::shared_ptr<const Json> cfg;
    std::string token;
    std::string pair_code;
    std::optional<long long> target;
    int port;
    std::unique_ptr<Run> run;
    std::vector<std::unique_ptr<Run>> retired;  // stopped, their requests maybe still at work

    // Recognitions one at a time, the engine made by the first.
    std::mutex engine_mu;
    std::unique_ptr<ocr_ai::OcrEngine> engine;

    PairingGuard guard;
    PreviewFrames previews;
    std::atomic<bool> quitting{false};
    std::atomic<int> asks{0};

    bool running() const;
    std::shared_ptr<const Json> config() const;
    std::string current_token() const;
    // The current code, or a new one drawn when `redraw`.
    std::string code(bool redraw = false);
};

Context& context();

std::string draw_token();
std::string draw_pair_code();
// Equal texts, in a time that does not tell where they differ.
bool same_secret(const std::string& a, const std::string& b);

}  // namespace remote_server::detail
