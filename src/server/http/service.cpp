#include "http/service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "http/request_log.h"
#include "http/sync_payload.h"
#include "http/web_files.h"
#include "json/json.h"
#include "storage/storage.h"

namespace service {

namespace {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;
using server::Access;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kInstaller = "Solvara-PC-latest.exe";

// A refusal the route was asked for, with the message clients show.
struct Refusal {
    int status;
    std::string message;
};

void reply(Response& res, int status, const Json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void refuse(Response& res, int status, const std::string& message) {
    reply(res, status, Json{{"ok", false}, {"message", message}});
}

void storage_failed(Response& res) { refuse(res, 500, "服务器存储失败，请稍后再试"); }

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
    std::string code = lower(trimmed(raw));
    return is_code(code, 5, 12) ? code : std::string();
}

int depth_of(const Json& j) {
    if (!j.is_structured()) return 0;
    int deepest = 0;
    for (const auto& v : j) deepest = std::max(deepest, depth_of(v));
    return deepest + 1;
}

// Integral values as integers (8, not 8.0), others to two decimals.
Json number(double x) {
    if (std::isfinite(x) && std::floor(x) == x && std::fabs(x) < 1e15) return static_cast<std::int64_t>(x);
    return json::round_to(x, 2);
}

bool is_json_type(const Request& req) {
    std::string type = lower(req.get_header_value("Content-Type"));
    type = trimmed(type.substr(0, type.find(';')));
    return type == "application/json";
}

// Fields of a request object.
const std::string* text_field(const Json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<double> number_field(const Json& body, const char* name) {
    const auto it = body.find(name);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

using JsonRoute = std::function<void(const Json& body, Response& res)>;

// A POST route taking a JSON object of at most `limit` bytes. The whole body
// is always read (past the limit without keeping it), so the connection
// stays usable and the client sees the answer rather than a reset.
void post_json(httplib::Server& http, const char* path, std::size_t limit, JsonRoute route) {
    http.Post(path, [limit, route = std::move(route)](const Request& req, Response& res,
                                                      const httplib::ContentReader& read) {
        std::string body;
        bool over = false;
        const auto keep = [&](const char* data, std::size_t n) {
            if (!over && body.size() + n <= limit) body.append(data, n);
            else over = true;
            return true;
        };
        const bool complete =
            req.is_multipart_form_data()
                ? read([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; })
                : read(keep);
        // The library skips a body past its own limit without handing it on.
        if (over || (!complete && req.get_header_value<std::uint64_t>("Content-Length") > limit))
            return refuse(res, 413, "请求太大");
        if (!complete) return refuse(res, 400, "请求没有完整收到");
        if (body.empty() && !req.is_multipart_form_data()) return route(Json::object(), res);
        if (!is_json_type(req)) return refuse(res, 415, "请求须为 JSON（Content-Type: application/json）");
        auto parsed = json::parse(body);
        if (!parsed || !parsed->is_object()) return refuse(res, 400, "请求不是有效的 JSON 对象");
        route(*parsed, res);
    });
}

class Routes {
public:
    Routes(server::Storage& storage, Options options) : storage_(storage), options_(std::move(options)) {}

    void install(httplib::Server& http);

private:
    void publish(const Json& body, Response& res);
    void get_doc(const Request& req, Response& res);
    void claim(const Json& body, Response& res);
    void view(const Json& body, Response& res);
    void attempt(const Json& body, Response& res);
    void dash(const Request& req, Response& res);
    void exclude(const Json& body, Response& res);
    void sync_new(Response& res);
    void sync_pull(const Request& req, Response& res);
    void sync_push(const Json& body, Response& res);
    void version(Response& res);
    void download(const std::string& name, Response& res);
    void quiz_page(const std::string& code, Response& res);
    void web_file(const std::string& name, Response& res);

    server::Storage& storage_;
    const Options options_;
};

void Routes::install(httplib::Server& http) {
    post_json(http, "/api/doc", kPaperBodyLimit, [this](const Json& b, Response& r) { publish(b, r); });
    http.Get("/api/doc", [this](const Request& q, Response& r) { get_doc(q, r); });
    post_json(http, "/api/owner", kSmallBodyLimit, [this](const Json& b, Response& r) { claim(b, r); });
    post_json(http, "/api/view", kSmallBodyLimit, [this](const Json& b, Response& r) { view(b, r); });
    post_json(http, "/api/attempt", kSmallBodyLimit, [this](const Json& b, Response& r) { attempt(b, r); });
    http.Get("/api/dash", [this](const Request& q, Response& r) { dash(q, r); });
    post_json(http, "/api/dash/exclude", kSmallBodyLimit, [this](const Json& b, Response& r) { exclude(b, r); });
    post_json(http, "/api/sync/new", kSmallBodyLimit, [this](const Json&, Response& r) { sync_new(r); });
    http.Get("/api/sync", [this](const Request& q, Response& r) { sync_pull(q, r); });
    post_json(http, "/api/sync", kSyncBodyLimit, [this](const Json& b, Response& r) { sync_push(b, r); });
    http.Get("/download/version.json", [this](const Request&, Response& r) { version(r); });
    http.Get(R"(/download/(.+))", [this](const Request& q, Response& r) { download(q.matches[1], r); });
    http.Get(R"(/s/([A-Za-z0-9]{5,12})/?)", [this](const Request& q, Response& r) { quiz_page(lower(q.matches[1]), r); });
    // The quiz page's own files, which it names relative to /s/.
    http.Get(R"(/s/(.+))", [this](const Request& q, Response& r) { web_file(q.matches[1], r); });
    http.Get(R"(/(.*))", [this](const Request& q, Response& r) { web_file(q.matches[1], r); });
}

void Routes::publish(const Json& body, Response& res) {
    const auto doc_it = body.find("doc");
    if (doc_it == body.end()) return refuse(res, 400, "缺少试卷内容（doc）");
    std::optional<Json> doc;
    if (doc_it->is_string()) doc = json::parse(doc_it->get_ref<const std::string&>());
    else doc = *doc_it;
    if (!doc || !doc->is_object()) return refuse(res, 400, "试卷内容不是 JSON 对象");
    if (depth_of(*doc) > kMaxDocDepth) return refuse(res, 400, "试卷内容嵌套太深");

    std::string code;
    if (const auto* raw = text_field(body, "code"); raw && !trimmed(*raw).empty()) {
        code = paper_code(*raw);
        if (code.empty()) return refuse(res, 400, "试卷代码须为 5–12 位小写字母或数字");
    }
    server::PaperDraft paper;
    paper.doc = doc->dump(-1, ' ', false, Json::error_handler_t::replace);
    paper.title = json::str_of(*doc, "title");
    if (const auto q = doc->find("questions"); q != doc->end() && q->is_array())
        paper.questions = static_cast<std::int64_t>(q->size());
    paper.total = json::num_of(*doc, "total");
    if (const auto* author = text_field(body, "author")) paper.author = *author;
    const auto* key = text_field(body, "key");

    const auto result = storage_.publish(paper, code, key ? *key : std::string(), now_ms());
    switch (result.status) {
    case server::PublishResult::Created:
    case server::PublishResult::Replaced: {
        Json answer{{"ok", true}, {"code", result.code}};
        if (!options_.public_url.empty()) answer["short"] = options_.public_url + "/s/" + result.code;
        answer["message"] = "";
        return reply(res, 200, answer);
    }
    case server::PublishResult::Taken:
        return refuse(res, 200, "这个试卷代码已被占用");
    case server::PublishResult::Failed:
        return storage_failed(res);
    }
}

void Routes::get_doc(const Request& req, Response& res) {
    const std::string code = paper_code(req.get_param_value("code"));
    const auto doc = code.empty() ? std::nullopt : storage_.fetch(code);
    if (!doc) return refuse(res, 200, "no doc");
    // The stored text is our own compact JSON: spliced in, not parsed again.
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(R"({"ok":true,"doc":)" + *doc + "}", kJsonType);
}

// The owner key checks of the routes that take one.
std::optional<Refusal> refusal_of(Access access) {
    switch (access) {
    case Access::Ok: return std::nullopt;
    case Access::NoDoc: return Refusal{200, "no doc"};
    case Access::BadKey: return Refusal{403, "作者密钥不对"};
    case Access::Failed: break;
    }
    return Refusal{500, "服务器存储失败，请稍后再试"};
}

void Routes::claim(const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* key = text_field(body, "key");
    if (!key || key->size() < 4 || key->size() > 256) return refuse(res, 400, "密钥须为 4–256 个字符");
    if (code.empty()) return refuse(res, 200, "no doc");
    const Access access = storage_.claim_owner(code, *key);
    if (access == Access::BadKey) return refuse(res, 200, "这份试卷已被别的密钥认领");
    if (const auto r = refusal_of(access)) return refuse(res, r->status, r->message);
    reply(res, 200, Json{{"ok", true}, {"message", ""}});
}

void Routes::view(const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    if (const auto r = refusal_of(code.empty() ? Access::NoDoc : storage_.record_view(code, *uid)))
        return refuse(res, r->status, r->message);
    reply(res, 200, Json{{"ok", true}});
}

void Routes::attempt(const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    const auto score = number_field(body, "score");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    if (!score) return refuse(res, 400, "缺少得分（score）");
    server::Attempt a;
    a.uid = *uid;
    a.device = json::str_of(body, "device");
    a.score = *score;
    a.total = number_field(body, "total").value_or(0);
    a.dur = number_field(body, "dur").value_or(0);
    a.t = now_ms();
    if (const auto r = refusal_of(code.empty() ? Access::NoDoc : storage_.record_attempt(code, a)))
        return refuse(res, r->status, r->message);
    reply(res, 200, Json{{"ok", true}});
}

void Routes::dash(const Request& req, Response& res) {
    const std::string code = paper_code(req.get_param_value("code"));
    if (code.empty()) return refuse(res, 200, "no doc");
    const auto result = storage_.dashboard(code, req.get_param_value("key"), kRecentAttempts);
    if (const auto r = refusal_of(result.access)) return refuse(res, r->status, r->message);
    const auto& d = result.data;

    Json users = Json::array();
    std::int64_t counted_users = 0, attempts = 0;
    double score_sum = 0, dur_sum = 0;
    for (const auto& u : d.users) {
        const double n = static_cast<double>(std::max<std::int64_t>(u.count, 1));
        users.push_back({{"uid", u.uid},
                         {"device", u.device},
                         {"ex", u.excluded},
                         {"count", u.count},
                         {"first", u.first},
                         {"last", u.last},
                         {"avg", number(u.score_sum / n)},
                         {"best", number(u.best)},
                         {"avgDur", number(u.dur_sum / n)}});
        if (u.excluded) continue;
        ++counted_users;
        attempts += u.count;
        score_sum += u.score_sum;
        dur_sum += u.dur_sum;
    }
    Json recent = Json::array();
    for (const auto& a : d.recent)
        recent.push_back({{"t", a.t},
                          {"d", a.device},
                          {"score", number(a.score)},
                          {"total", number(a.total)},
                          {"dur", number(a.dur)},
                          {"uid", a.uid},
                          {"ex", a.excluded}});
    const double n = static_cast<double>(std::max<std::int64_t>(attempts, 1));
    reply(res, 200,
          Json{{"ok", true},
               {"title", d.title},
               {"questions", d.questions},
               {"total", number(d.total)},
               {"summary",
                {{"views", d.views},
                 {"visitors", d.visitors},
                 {"users", counted_users},
                 {"attempts", attempts},
                 {"avgScore", number(score_sum / n)},
                 {"avgDur", number(dur_sum / n)}}},
               {"users", std::move(users)},
               {"recent", std::move(recent)},
               {"message", ""}});
}

void Routes::exclude(const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    const auto ex = body.find("ex");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    if (ex == body.end() || !ex->is_boolean()) return refuse(res, 400, "缺少排除标记（ex）");
    const Access access =
        code.empty() ? Access::NoDoc : storage_.set_excluded(code, json::str_of(body, "key"), *uid, ex->get<bool>());
    if (const auto r = refusal_of(access)) return refuse(res, r->status, r->message);
    reply(res, 200, Json{{"ok", true}});
}

void Routes::sync_new(Response& res) {
    const auto made = storage_.new_sync_code(now_ms());
    if (!made) return storage_failed(res);
    Json answer{{"ok", true}, {"code", made->first}, {"key", made->second}};
    if (!options_.public_url.empty()) answer["hub"] = options_.public_url + "/sync.html#" + made->first;
    answer["message"] = "";
    reply(res, 200, answer);
}

std::optional<Refusal> sync_refusal(Access access) {
    switch (access) {
    case Access::Ok: return std::nullopt;
    case Access::NoDoc: return Refusal{200, "同步码不存在"};
    case Access::BadKey: return Refusal{403, "同步密钥不对"};
    case Access::Failed: break;
    }
    return Refusal{500, "服务器存储失败，请稍后再试"};
}

std::string sync_code(const std::string& raw) {
    std::string code = lower(trimmed(raw));
    return is_code(code, 4, 32) ? code : std::string();
}

void Routes::sync_pull(const Request& req, Response& res) {
    const std::string code = sync_code(req.get_param_value("code"));
    if (code.empty()) return refuse(res, 200, "同步码不存在");
    auto state = storage_.sync_pull(code, req.get_param_value("key"), kSyncHistoryLimit);
    if (const auto r = sync_refusal(state.access)) return refuse(res, r->status, r->message);
    reply(res, 200, sync_payload::answer(std::move(state)));
}

void Routes::sync_push(const Json& body, Response& res) {
    const std::string code = sync_code(json::str_of(body, "code"));
    if (code.empty()) return refuse(res, 200, "同步码不存在");
    const auto push = sync_payload::read_push(body, now_ms());
    auto state = storage_.sync_push(code, json::str_of(body, "key"), push, kSyncHistoryLimit);
    if (const auto r = sync_refusal(state.access)) return refuse(res, r->status, r->message);
    reply(res, 200, sync_payload::answer(std::move(state)));
}

void Routes::version(Response& res) {
    const auto file = options_.downloads_dir.empty() ? std::nullopt
                                                     : web_files::inside(options_.downloads_dir, "version.json");
    const auto text = file ? web_files::read(*file) : std::nullopt;
    if (!text) return refuse(res, 404, "没有版本信息");
    auto record = json::parse(*text);
    if (!record || !record->is_object()) return refuse(res, 500, "版本信息文件不是 JSON 对象");
    // Only the public origin makes an absolute link; without it the client
    // falls back to its own base URL.
    if (json::str_of(*record, "url").empty() && !options_.public_url.empty())
        (*record)["url"] = options_.public_url + "/download/" + kInstaller;
    if (json::int_of(*record, "size") <= 0) {
        std::error_code ec;
        if (const auto installer = web_files::inside(options_.downloads_dir, kInstaller))
            if (const auto size = fs::file_size(*installer, ec); !ec) (*record)["size"] = size;
    }
    reply(res, 200, *record);
}

// Streams a file (installers are large) with its type.
void send_file(const fs::path& file, Response& res) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) return not_found_page(res, "找不到文件", "这个文件不存在。");
    res.status = 200;
    res.set_content_provider(static_cast<std::size_t>(size), web_files::content_type(file),
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buffer[1 << 16];
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
                                 const auto got = in->gcount();
                                 return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
                             });
}

void Routes::download(const std::string& name, Response& res) {
    const auto file = options_.downloads_dir.empty() ? std::nullopt : web_files::inside(options_.downloads_dir, name);
    if (!file) return not_found_page(res, "找不到文件", "下载区里没有这个文件。");
    send_file(*file, res);
}

void Routes::quiz_page(const std::string& code, Response& res) {
    const auto doc = storage_.fetch(code);
    if (!doc) return not_found_page(res, "找不到这份试卷", "链接不存在或已过期，请向发卷人要一个新链接。");
    const auto page_file = web_files::inside(options_.web_dir, "q.html");
    const auto page = page_file ? web_files::read(*page_file) : std::nullopt;
    if (!page) {
        res.status = 500;
        return res.set_content(html_page("试卷页面缺失", "服务器上没有试卷页面文件（q.html）。"), kHtmlType);
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(web_files::with_paper(*page, *doc), kHtmlType);
}

void Routes::web_file(const std::string& name, Response& res) {
    if (name.rfind("api/", 0) == 0) return refuse(res, 404, "没有这个接口");
    const auto file = web_files::inside(options_.web_dir, name.empty() ? "index.html" : name);
    if (!file) return not_found_page(res, "找不到页面", "这个地址没有页面。");
    send_file(*file, res);
}

}  // namespace

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void install(httplib::Server& http, server::Storage& storage, const Options& options) {
    auto routes = std::make_shared<Routes>(storage, options);
    routes->install(http);
    // Dashboard and sync links carry their key in the query.
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    // The error handler holds the routes as long as the server lives.
    http.set_error_handler([routes](const Request& req, Response& res) {
        if (!res.body.empty() || res.content_length_ > 0) return;
        const bool api = req.path.rfind("/api/", 0) == 0;
        if (res.status == 413) return refuse(res, 413, "请求太大");
        if (api) return refuse(res, res.status, res.status == 404 ? "没有这个接口" : "请求有误");
        res.set_content(html_page("出错了", "请求没有成功（" + std::to_string(res.status) + "）。"), kHtmlType);
    });
    http.set_exception_handler([](const Request& req, Response& res, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            if (error) std::rethrow_exception(error);
        } catch (const server::StorageUnavailable&) {
            // The backend has said why once per outage; clients retry.
            res.set_header("Retry-After", "5");
            if (req.path.rfind("/api/", 0) == 0) return refuse(res, 503, "数据库暂时无法连接，请稍后再试");
            res.status = 503;
            return res.set_content(html_page("服务暂时不可用", "数据库暂时无法连接，请稍后再试。"), kHtmlType);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), request_log::target(req).c_str(), what.c_str());
        refuse(res, 500, "服务器内部错误");
    });
    if (options.log_requests) {
        auto log_mutex = std::make_shared<std::mutex>();
        http.set_logger([log_mutex](const Request& req, const Response& res) {
            const std::string line = request_log::line(req, res) + "\n";
            std::lock_guard lock(*log_mutex);
            std::fputs(line.c_str(), stderr);
        });
    }
}

}  // namespace service
