#pragma once
// A small blocking HTTP client on libcurl, shared by the model client, the
// paper service, sync and updates. Every failure throws net::Error.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/error.h"

namespace net {

using Headers = std::vector<std::pair<std::string, std::string>>;
struct Response;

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
    // Pause before the first retry, doubled before each further one; a longer
    // Retry-After of the server's is waited instead. A retry whose pause would
    // end past the deadline (without one: would last longer than the time-out)
    // is not made, and the failure stands.
    std::chrono::milliseconds retry_delay{1000};
    // One limit for the whole request, retries included: when no body byte has
    // come by then the request fails with TimeoutError and no retry starts.
    // Once the body flows only the idle time-out applies, so a long answer
    // is not cut off. Unset: each attempt has its idle time-out alone.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // How retries wait. Empty: sleep, giving up early when `cancelled` says
    // so. Tests pass their own to see the pauses without waiting them out.
    std::function<void(std::chrono::milliseconds)> pause;
    // Statuses of 400 and above throw HTTPError; when false they come back as
    // responses (streamed bodies then go to the callback as well).
    bool raise_for_status = true;
    // Within the scheme of `url` only (an https address never hands the
    // request on over plain http); POST stays POST after 301 and 302. A
    // redirect elsewhere fails with ConnectionError naming the new address.
    bool follow_redirects = false;
    // Values (keys, tokens) scrubbed from every text that leaves here: error
    // messages, the status line's words, response headers and collected
    // bodies (streamed bytes go to the callback as they come).
    std::vector<std::string> secrets;
    // Asked before the request goes out and several times a second while it
    // waits; true gives up at once (ConnectionError "request cancelled", never
    // retried), so a worker told to stop is not held by a server that does
    // not answer.
    std::function<bool()> cancelled;
    // Streamed requests: called with the final response's status and headers
    // (its body still empty) just before its first body byte goes to the
    // callback, e.g. for a download's Content-Length.
    std::function<void(const Response&)> on_head;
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

// 408, 409, 429 and 5xx: statuses a later try may not get again.
bool transient_status(int status);

// Waits `pause` the way a retry of `req` does (its `pause`, or a sleep);
// false when `req.cancelled` said stop meanwhile.
bool pause_for_retry(const Request& req, std::chrono::milliseconds pause);

// The server's own error text from a JSON error body: `error.message`,
// a text `error`, or a top-level `message`; "" when there is none.
std::string server_error_message(std::string_view body);

// `text` with every non-empty secret replaced by "***".
std::string redact(std::string text, const std::vector<std::string>& secrets);

}  // namespace net
