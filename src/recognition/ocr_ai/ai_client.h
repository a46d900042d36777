#pragma once
// Client of an OpenAI-compatible chat-completions endpoint: streamed answers
// to a question given as text or as a picture, a connection test, and the
// grading of a free-text answer. One client per request, used by one thread.

#include <QImage>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "json/json.h"

namespace ocr_ai {

struct TokenUsage {
    long long in = 0;     // prompt tokens
    long long out = 0;    // completion tokens
    long long total = 0;
};

struct Grade {
    int score = 0;  // 0..100
    std::string verdict;
    std::string comment;
    double cost = 0.0;  // seconds
};

struct ClientOptions {
    // Idle time-out of every HTTP request, and the time an operation has,
    // retries included, until its answer begins: a server that says nothing
    // is reported once this has passed, however often it was tried.
    std::chrono::milliseconds timeout{90'000};
    // Pause before the first automatic retry of a transient failure, doubled
    // for each further try; a longer Retry-After of the server's wins.
    std::chrono::milliseconds retry_delay{1000};
    // True abandons a request under way (see net::Request::cancelled).
    std::function<bool()> cancelled;
    // Automatic retries of a transient failure; 0 sends each request once
    // (the connection test, whose time limit the user is told).
    int max_retries = 1;
    // How the pauses before retries are waited (see net::Request::pause).
    std::function<void(std::chrono::milliseconds)> pause = {};
};

class AiClient final {
public:
    // Called with each non-empty fragment, on the calling thread.
    using DeltaFn = std::function<void(const std::string&)>;

    // Keeps the record (it may be unsaved) and reads it at each request.
    explicit AiClient(Json cfg, ClientOptions options = {});

    // (whole answer trimmed, seconds); the answer is never empty. Throws
    // net::Error, also for a stream that ended before the answer said it
    // was complete; fragments already handed to on_delta stay delivered.
    std::pair<std::string, double> solve(const std::string& question, const DeltaFn& on_delta = {});
    // The same for a picture of the question. Also throws std::invalid_argument
    // for an image that cannot be encoded.
    std::pair<std::string, double> solve_image(const QImage& image, const DeltaFn& on_delta = {});

    // (ok, text for the user, seconds); never throws.
    std::tuple<bool, std::string, double> test_connection();

    // nullopt when the reply holds no readable JSON object. Throws net::Error
    // when the request fails.
    std::optional<Grade> grade_answer(const std::string& question, const std::string& reference,
                                      const std::string& mine);

    // Token counts of the last streamed answer; empty when the server sent none.
    const std::optional<TokenUsage>& last_usage() const { return last_usage_; }

private:
    using Clock = std::chrono::steady_clock;

    std::pair<std::string, double> stream(const std::string& model, const Json& messages,
                                           const DeltaFn& on_delta, Clock::time_point start);
    std::string complete(const Json& body);

    Json cfg_;
    ClientOptions options_;
    std::optional<TokenUsage> last_usage_;
};

}  // namespace ocr_ai
