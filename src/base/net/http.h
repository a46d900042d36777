#pragma once
// A small blocking HTTP client on libcurl, shared by the model client, the
// paper service, sync and updates. Every failure throws net::Error.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/error.h"

namespace net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Idle time-out: the request fails with TimeoutError when no byte has moved
    // in either direction for this long (connecting included). A long answer
    // that keeps streaming is not cut off.
    std::chrono::milliseconds timeout{90'000};
    // Automatic retries of transient failures (connection failures, time-outs,
    // 408, 409, 429, 5xx). A streamed request is never retried once a body
    // byte has gone to the caller's callback.
    int max_retries = 0;
    std::chrono::milliseconds retry_delay{500};
    // Statuses of 400 and above throw HTTPError; when false they come back as
    // responses (streamed bodies then go to the callback as well).
    bool raise_for_status = true;
    bool follow_redirects = false;
    // Values (keys, tokens) scrubbed from every error message.
    std::vector<std::string> secrets;
    // Asked before the request goes out and several times a second while it
    // waits; true gives up at once (ConnectionError "request cancelled", never
    // retried), so a worker told to stop is not held by a server that does
    // not answer.
    std::function<bool()> cancelled;
};

struct Response {
    int status = 0;
    Headers headers;   // of the final response, in arrival order
    std::string body;  // empty when the body went to a stream callback

    // First header of that name, compared without case; "" when absent.
    std::string header(std::string_view name) const;
};

// Body bytes in arrival order, in pieces of any size. An exception thrown
// here ends the transfer and reaches the caller of request_stream unchanged.
using BodyFn = std::function<void(std::string_view)>;

Response request(const Request& req);
Response request_stream(const Request& req, const BodyFn& on_body);

// The server's own error text from a JSON error body: `error.message`,
// a text `error`, or a top-level `message`; "" when there is none.
std::string server_error_message(std::string_view body);

// `text` with every non-empty secret replaced by "***".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace net
