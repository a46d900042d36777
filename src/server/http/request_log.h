#pragma once
// One line per request for the service's log, with no secret in it.

#include <httplib.h>

#include <string>

namespace request_log {

// The request's path and query as logged: every `key` parameter's value is
// "***", and control or non-ASCII bytes are written as %XX so a request
// cannot forge log lines.
std::string target(const httplib::Request& req);

// "2026-01-02T03:04:05Z 127.0.0.1 GET /api/doc?code=abc 200 123"
std::string line(const httplib::Request& req, const httplib::Response& res);

}  // namespace request_log
