#pragma once
// What every JSON route shares: answers and refusals, the fields of a
// request object, codes as clients write them, and POST routes that take a
// JSON object of limited size.

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "json/json.h"

namespace service {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";

// A refusal a route answers, with the message clients show.
struct Refusal {
    int status;
    std::string message;
};

void reply(httplib::Response& res, int status, const Json& body);
// {ok: false, message}.
void refuse(httplib::Response& res, int status, const std::string& message);
void refuse(httplib::Response& res, const Refusal& refusal);
void storage_failed(httplib::Response& res);

// A small page in Chinese for browsers.
std::string html_page(const std::string& title, const std::string& text);
void not_found_page(httplib::Response& res, const std::string& title, const std::string& text);

std::string lower(std::string s);
std::string trimmed(const std::string& s);
// `s` is min to max lower-case letters and digits.
bool is_code(const std::string& s, std::size_t min, std::size_t max);
// A paper code as clients write it (any case, blanks around it); "" when
// it is none.
std::string paper_code(const std::string& raw);

const std::string* text_field(const Json& body, const char* name);
std::optional<double> number_field(const Json& body, const char* name);

using JsonRoute = std::function<void(const Json& body, httplib::Response& res)>;

// A POST route taking a JSON object of at most `limit` bytes; an empty body
// counts as an empty object. The whole body is always read (past the limit
// without keeping it), so the connection stays usable and the client sees
// the answer rather than a reset.
void post_json(httplib::Server& http, const char* path, std::size_t limit, JsonRoute route);

}  // namespace service
