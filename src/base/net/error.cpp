/*
 * Builds the error value that network calls throw, with its "kind: message" text made once at
 * construction so that what() can return a pointer into it without allocating.
 */
#include "net/error.h"

#include <utility>

namespace net {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::ConnectionError: return "ConnectionError";
        case Kind::TimeoutError: return "TimeoutError";
        case Kind::HTTPError: return "HTTPError";
        case Kind::APIError: return "APIError";
        case Kind::BadResponseError: return "BadResponseError";
    }
    return "Error";
}

// Members initialise in declaration order, so text_ must stay declared after message_: it reads
// the member because the parameter has already been moved from.
Error::Error(Kind kind, std::string message, int status, std::string server_message,
             std::chrono::milliseconds retry_after)
    : kind_(kind),
      message_(std::move(message)),
      status_(status),
      server_message_(std::move(server_message)),
      retry_after_(retry_after),
      text_(std::string(kind_name(kind)) + ": " + message_) {}

}  // namespace net
