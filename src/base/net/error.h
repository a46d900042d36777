#pragma once
// The one failure type of network and model calls. Its kind is a short name
// that callers show as "kind: message"; the message never holds a secret.

#include <chrono>
#include <exception>
#include <string>

namespace net {

enum class Kind {
    ConnectionError,   // nothing usable came back: refused, reset, DNS, TLS, bad URL
    TimeoutError,      // no byte moved for the request's time-out
    HTTPError,         // the server answered with a status of 400 or above
    APIError,          // a well-formed answer that reports an error of its own
    BadResponseError,  // an answer we cannot read
};

// "ConnectionError", "TimeoutError", ...
const char* kind_name(Kind kind);

class Error final : public std::exception {
public:
    Error(Kind kind, std::string message, int status = 0, std::string server_message = {},
          std::chrono::milliseconds retry_after = {});

    Kind kind() const { return kind_; }
    const char* name() const { return kind_name(kind_); }
    const std::string& message() const { return message_; }
    // HTTPError only: the status and the server's own error text (may be empty).
    int status() const { return status_; }
    const std::string& server_message() const { return server_message_; }
    // HTTPError only: the pause the server asked for before another try
    // (its Retry-After); zero when it named none.
    std::chrono::milliseconds retry_after() const { return retry_after_; }

    // "kind: message", the form every caller reports.
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Kind kind_;
    std::string message_;
    int status_;
    std::string server_message_;
    std::chrono::milliseconds retry_after_;
    std::string text_;
};

}  // namespace net
