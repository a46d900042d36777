/*
 * Stands between the HTTP library and the route functions: request bodies become JSON objects, and
 * results become JSON or small HTML answers. post_json gathers the body, checks size,
 * completeness, type and syntax in that order, and calls the route only when it has an object to
 * pass. The route reads it with text_field and number_field, which keep a missing or wrongly typed
 * field apart from an empty one, and answers through reply or refuse.
 */
#include "http/json_routes.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace service {

using httplib::Request;
using httplib::Response;

namespace {

bool is_json_type(const Request& req) {
    std::string type = lower(req.get_header_value("Content-Type"));
    // Parameters are cut off: "Application/JSON; charset=utf-8" becomes "application/json".
    // Without a semicolon find gives npos and the whole text stays.
    type = trimmed(type.substr(0, type.find(';')));
    return type == "application/json";
}

}  // namespace

void reply(Response& res, int status, const Json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // Invalid UTF-8 is written as the replacement character; the default handler would throw
    // instead of answering.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void refuse(Response& res, int status, const std::string& message) {
    reply(res, status, Json{{"ok", false}, {"message", message}});
}

void refuse(Response& res, const Refusal& refusal) { refuse(res, refusal.status, refusal.message); }

void storage_failed(Response& res) { refuse(res, 500, "服务器存储失败，请稍后再试"); }

// Title and text go into the markup unescaped, so callers pass fixed wording, not text from a
// request.
std::string html_page(const std::string& title, const std::string& text) {
    return "<!doctype html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           title + "</title></head><body style=\"font-family:sans-serif;text-align:center;padding:3em 1em\"><h1>" +
           title + "</h1><p>" + text + "</p></body></html>\n";
}

void not_found_page(Response& res, const std::string& title, const std::string& text) {
    res.status = 404;
    res.set_content(html_page(title, text), kHtmlType);
}

bool is_code(const std::string& s, std::size_t min, std::size_t max) {
    // The unsigned char parameter matters: std::islower is undefined for the negative values a
    // plain char can hold.
    return s.size() >= min && s.size() <= max &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::islower(c) || std::isdigit(c); });
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A paper code as clients write it: any case, blanks around it.
std::string paper_code(const std::string& raw) {
    // " AbC12 " gives "abc12"; "ab1" is too short and gives "".
    std::string code = lower(trimmed(raw));
    return is_code(code, 5, 12) ? code : std::string();
}

// The pointer leads into `body` and is valid only as long as that object lives unchanged.
const std::string* text_field(const Json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<double> number_field(const Json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

void post_json(httplib::Server& http, const char* path, std::size_t limit, JsonRoute route) {
    http.Post(path, [limit, route = std::move(route)](const Request& req, Response& res,
                                                      const httplib::ContentReader& read) {
        std::string body;
        bool over = false;
        // Once `over` is set nothing more is appended, even a chunk that would fit: with a limit
        // of 10 and chunks of 6, 6 and 2 bytes, the body stays at the first 6. It returns true
        // regardless, since false would make the library stop reading.
        const auto keep = [&](const char* data, std::size_t n) {
            if (!over && body.size() + n <= limit) body.append(data, n);
            else over = true;
            return true;
        };
        // Multipart bodies need the library's two-callback reader. Their parts are dropped, and
        // the type check below then answers 415.
        const bool complete =
            req.is_multipart_form_data()
                ? read([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; })
                : read(keep);
        // The library skips a body past its own limit without handing it on.
        if (over || (!complete && req.get_header_value<std::uint64_t>("Content-Length") > limit))
            return refuse(res, 413, "请求太大");
        if (!complete) return refuse(res, 400, "请求没有完整收到");
        // Comes before the type check, so a POST without a body needs no Content-Type.
        if (body.empty() && !req.is_multipart_form_data()) return route(Json::object(), res);
        if (!is_json_type(req)) return refuse(res, 415, "请求须为 JSON（Content-Type: application/json）");
        auto parsed = json::parse(body);
        if (!parsed || !parsed->is_object()) return refuse(res, 400, "请求不是有效的 JSON 对象");
        route(*parsed, res);
    });
}

}  // namespace service
