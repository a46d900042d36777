/*
 * Builds the log text for a request: line joins time, client address, method, target, status and
 * body size, and target supplies the path and query. The method, path and parameters pass through
 * append_escaped, which leaves no blanks or line breaks in them. The fields therefore stay
 * separated by single spaces.
 */
#include "http/request_log.h"

#include <cstdio>
#include <ctime>

namespace request_log {

namespace {

void append_escaped(std::string& out, const std::string& text) {
    for (const unsigned char c : text) {
        // '%', '&' and '=' are escaped as well because the values arrive decoded: a value "a&b" is
        // logged as "a%26b" and does not look like two parameters.
        if (c <= 0x20 || c >= 0x7f || c == '%' || c == '&' || c == '=') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
}

bool is_key(const std::string& name) {
    // Setting bit 0x20 lowers an ASCII letter ('K' 0x4B becomes 'k' 0x6B), so "KEY" and "Key" are
    // masked too.
    return name.size() == 3 && (name[0] | 0x20) == 'k' && (name[1] | 0x20) == 'e' && (name[2] | 0x20) == 'y';
}

}  // namespace

std::string target(const httplib::Request& req) {
    std::string out;
    append_escaped(out, req.path);
    char sep = '?';
    // The library keeps parameters sorted by name, so their order can differ from the URL's.
    for (const auto& [name, value] : req.params) {
        out += sep;
        sep = '&';
        append_escaped(out, name);
        out += '=';
        if (is_key(name)) out += "***";
        else append_escaped(out, value);
    }
    return out;
}

std::string line(const httplib::Request& req, const httplib::Response& res) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills a local struct; gmtime's shared one could be overwritten by another worker.
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string method;
    append_escaped(method, req.method);
    // A streamed file is not held in `body`, so its size is logged as 0.
    return std::string(when) + " " + req.remote_addr + " " + method + " " + target(req) + " " +
           std::to_string(res.status) + " " + std::to_string(res.body.size());
}

}  // namespace request_log
