/*
 * Answers the phone's HTTP requests. Wrapper lambdas run the shared checks first (service running,
 * host, and for POST also content type and token), then a handler builds a Json answer and send
 * writes it out. Handlers share the Context: they hold its mutex just long enough to copy or set a
 * field, so captures, recognition and model calls run without it. Routes are matched in the order
 * they are registered, which is why the catch-all patterns come after the named paths.
 */
#include "remote_routes.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <QSysInfo>
#include <QString>

#include <cctype>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture.h"
#include "config_store/settings.h"
#include "json/json.h"
#include "ocr_ai/ai_client.h"
#include "phone_page.h"
#include "question_bank/question_bank.h"
#include "remote_context.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"

namespace remote_server::detail {

namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kWrongHost = "请用电脑的 IP 地址打开控制页";

// A request that passed the checks but could not be fulfilled still gets status 200 with ok false;
// the caller passes another status for a refusal or an unknown path.
void send(Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(json::dump_line(body), kJsonType);
}

Json failure(const std::string& message) { return Json{{"ok", false}, {"message", message}}; }

// The empty test is needed because the token is empty until the first start, and same_secret finds
// two empty texts equal.
bool authorised(const Request& req, const Context& ctx) {
    const std::string given = req.get_param_value("t");
    return !given.empty() && same_secret(given, ctx.current_token());
}

// A JSON object body; anything else counts as an empty object.
Json body_of(const Request& req) {
    // A malformed body is not reported as such: its fields simply read as missing, and the handler
    // answers as it would for empty input.
    auto parsed = json::parse(req.body);
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// Integers are accepted beside strings, so a window sent as 42 and one sent as "42" read the same.
// A missing key, a fraction, a boolean or null gives an empty text.
std::string text_of(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end()) return {};
    if (it->is_string()) return unicode::strip(it->get<std::string>());
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

// "" and "0": the primary screen (0). nullopt for a text that names no window.
std::optional<long long> window_of(const std::string& win) {
    const std::string w = unicode::strip(win);
    if (w.empty() || w == "0") return 0;
    // stoll stops at the first character it cannot use, so the count of used characters must match
    // the whole text: "12ab" uses 2 of 4 and is refused. Text without digits or out of range
    // throws and ends as nullopt too, as do negative numbers.
    std::size_t used = 0;
    try {
        const long long id = std::stoll(w, &used);
        if (used == w.size() && id > 0) return id;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Only an IP literal or localhost: a name would let a page of any site,
// its name rebound to this address, talk to the service as the phone page.
bool host_allowed(const std::string& host_header) {
    std::string host = host_header;
    // An IPv6 literal is bracketed because it holds colons itself. For "[::1]:8080" the bracket
    // closes at index 4, the rest is ":8080" and the host becomes "::1". Anything but a port after
    // the bracket is refused.
    if (!host.empty() && host.front() == '[') {
        const auto end = host.find(']');
        if (end == std::string::npos) return false;
        const std::string rest = host.substr(end + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        host = host.substr(1, end - 1);
        in6_addr v6{};
        return inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    }
    if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    if (host == "localhost") return true;
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// Parameters and letter case do not count: "Application/JSON; charset=utf-8" passes. Without a
// semicolon find gives npos and substr keeps the whole value.
bool json_request(const Request& req) {
    std::string type = req.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    type = unicode::strip(type);
    // The cast to unsigned char is required, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/json";
}

// The windows are listed before the lock is taken, so a slow listing does not hold up other
// requests. A null target stands for the primary screen.
Json windows_answer(Context& ctx) {
    Json list = Json::array();
    for (const auto& w : capture::list_windows()) list.push_back(capture::window_json(w));
    std::optional<long long> target;
    {
        std::lock_guard lock(ctx.mu);
        target = ctx.target;
    }
    return Json{{"ok", true},
                {"windows", std::move(list)},
                {"target", target ? Json(*target) : Json(nullptr)},
                {"pc", QSysInfo::machineHostName().toStdString()}};
}

// The primary screen through a grabber kept by the worker thread (shared
// memory, one connection): a still screen is then cheap to poll. Its
// picture lives in the grabber's buffer until the thread's next grab.
QImage preview_capture(long long win) {
    if (win != 0) return capture::capture(static_cast<platform::WindowId>(win));
    // One grabber per worker thread means no lock is needed around it. The picture must be used up
    // before this thread grabs again, which holds because preview finishes with it before
    // returning.
    thread_local std::unique_ptr<capture::ScreenGrabber> grabber;
    if (!grabber) grabber = std::make_unique<capture::ScreenGrabber>();
    const platform::WindowRect s = platform::primary_screen();
    QImage picture = grabber->grab(s.left, s.top, s.width, s.height);
    // When the grabber yields nothing, the general capture gets a try before the preview is
    // reported as failed.
    return picture.isNull() ? capture::capture(0) : picture;
}

// Serves two forms of the same frame: the bare JPEG, or JSON when json is "1" or "true". Only the
// JSON form looks at since.
void preview(const Request& req, Response& res, Context& ctx) {
    const auto win = window_of(req.get_param_value("win"));
    if (!win) return send(res, failure("截图失败"));
    const QImage picture = preview_capture(*win);
    const auto frame = picture.isNull() ? nullptr : ctx.previews.frame(*win, picture);
    if (!frame) return send(res, failure("截图失败"));
    const std::string as_json = req.get_param_value("json");
    if (as_json != "1" && as_json != "true") return res.set_content(frame->jpeg, "image/jpeg");
    // The phone sends back the hash it last got; if it still matches, the image is left out of the
    // answer. A request without since reads as an empty text, which cannot equal the hash, so it
    // gets the image.
    if (req.get_param_value("since") == frame->hash)
        return send(res, Json{{"ok", true}, {"same", true}, {"hash", frame->hash}});
    send(res, Json{{"ok", true}, {"same", false}, {"hash", frame->hash}, {"img", frame->data_url()}});
}

// The lock is checked before the code is read, so during a lockout even the right code is turned
// away and further tries are not counted.
Json pair(const Request& req, Context& ctx) {
    const std::string client = req.remote_addr;
    if (const int wait = ctx.guard.locked_for(client); wait > 0)
        return Json{{"ok", false}, {"token", ""}, {"message", "配对码错误次数太多，请 " + std::to_string(wait) + " 秒后再试"}};
    const std::string code = text_of(body_of(req), "code");
    const std::string sync_key = config_store::key::sync_key(*ctx.config());
    const std::string current = ctx.code();
    // Either the drawn code or the sync key from the settings is accepted. An unset sync key is
    // skipped, and an empty code fails before any comparison.
    const bool accepted = !code.empty() && (same_secret(code, current) || (!sync_key.empty() && same_secret(code, sync_key)));
    if (accepted) {
        ctx.guard.right(client);
        return Json{{"ok", true}, {"token", ctx.current_token()}, {"message", ""}};
    }
    // wrong returns true at the twentieth wrong code from all addresses together, for example five
    // from each of four. Only the pair code is redrawn then; the token stays, so phones already
    // paired keep working.
    if (ctx.guard.wrong(client)) ctx.code(true);
    return Json{{"ok", false}, {"token", ""}, {"message", "配对码不对"}};
}

// Window 0 is stored as no target, so the primary screen has a single representation in the
// context and in the answers.
Json choose_target(const Request& req, Context& ctx) {
    const auto win = window_of(text_of(body_of(req), "win"));
    if (!win) return failure("窗口编号不对");
    std::optional<long long> target;
    if (*win != 0) target = *win;
    std::lock_guard lock(ctx.mu);
    ctx.target = target;
    return Json{{"ok", true}, {"target", target ? Json(*target) : Json(nullptr)}};
}

Json save(const Request& req) {
    const Json body = body_of(req);
    const std::string q = text_of(body, "q"), a = text_of(body, "a");
    if (q.empty() || a.empty()) return failure("空内容");
    if (question_bank::save(q, a)) return Json{{"ok", true}};
    // The reason is asked for only after a failed save; if there is none, the answer carries ok
    // false without a message.
    const std::string problem = question_bank::file_problem();
    return problem.empty() ? Json{{"ok", false}} : failure(problem);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Json ask(const Request& req, Context& ctx) {
    const auto start = std::chrono::steady_clock::now();
    // Gives the place back on every way out of ask, exceptions included. It must be created after
    // the limit check, because the refused branch lowers the count itself.
    struct Slot {
        std::atomic<int>& n;
        ~Slot() { --n; }
    };
    // Counting first and testing the result in one atomic step keeps two requests from both taking
    // the last place. With four asks at work the fifth sees 5, undoes its count and is refused.
    if (++ctx.asks > kMaxAsks) {
        --ctx.asks;
        return failure("电脑正忙着回答别的提问，稍后再试");
    }
    Slot slot{ctx.asks};

    const auto win = window_of(text_of(body_of(req), "win"));
    if (!win) return failure("截图失败：窗口编号不对");
    QImage picture;
    try {
        picture = capture::capture(static_cast<platform::WindowId>(*win));
    } catch (const std::exception& e) {
        return failure(std::string("截图失败：") + e.what());
    }
    if (picture.isNull()) return failure("截图失败：这个窗口已最小化或已关闭，先在电脑上点开它");

    ocr_ai::OcrResult read;
    try {
        // The lock ends with this try block, before the model is called, so recognitions take
        // turns while several asks can wait for the model at once. If making the engine throws,
        // the pointer stays null and the next ask tries again.
        std::lock_guard lock(ctx.engine_mu);
        if (!ctx.engine) ctx.engine = std::make_unique<ocr_ai::OcrEngine>();
        read = ctx.engine->recognize(picture);
    } catch (const std::exception& e) {
        return failure(std::string("识别失败：") + e.what());
    }
    // The length is taken from the converted QString, not from the UTF-8 bytes, where a single
    // Chinese character would already count as 3.
    if (unicode::cp_len(QString::fromStdString(read.text)) < 4) return failure("没识别到文字（换个窗口/区域试试）");

    std::string answer;
    double ai_seconds = 0;
    try {
        ocr_ai::ClientOptions options;
        // shutdown and the Context destructor set quitting before they join the threads; this lets
        // a pending model call give up instead of holding them back.
        options.cancelled = [&ctx] { return ctx.quitting.load(); };
        ocr_ai::AiClient client(*ctx.config(), options);
        std::tie(answer, ai_seconds) = client.solve(read.text);
    } catch (const std::exception& e) {
        return failure(std::string("AI 出错：") + e.what());
    }
    // The total runs from the arrival in ask, so it also covers the capture and the wait for the
    // engine, and can exceed the sum of the other two times.
    return Json{{"ok", true},
                {"q", read.text},
                {"answer", answer},
                {"ocr", json::round_to(read.seconds, 2)},
                {"ai", json::round_to(ai_seconds, 2)},
                {"total", json::round_to(seconds_since(start), 2)}};
}

}  // namespace

// Must run before the server listens. The handlers keep a reference to ctx, so it has to outlive
// the server and the threads serving it.
void install_routes(httplib::Server& http, Context& ctx) {
    http.set_payload_max_length(kMaxBody);
    http.set_keep_alive_max_count(100);
    // An idle connection holds a worker, and quitting waits for it: a phone
    // polls every 1.5 s, so 2 s still keeps its connection.
    http.set_keep_alive_timeout(2);
    http.set_read_timeout(5);
    http.set_write_timeout(5);
    http.set_tcp_nodelay(true);
    // The token travels in the query: no page may pass it on as a referrer.
    http.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"}});

    // Checks in the handlers, once the body is read: a request answered
    // before that would leave its body to be read as the next request.
    using Handler = std::function<void(const Request&, Response&)>;
    // The library keeps serving the connections a phone holds open after a
    // stop. After a new start they are served as the new run (its token,
    // its code); while stopped, not at all.
    auto refused = [&ctx](const Request& req, Response& res) {
        // Returns true once it has answered, and the caller must then stop. running takes the
        // context's mutex, so a request arriving during a start waits here until the start is
        // done.
        if (ctx.running()) return false;
        res.set_header("Connection", "close");
        // The page's script expects JSON from the API paths; a browser opening any other path gets
        // a readable page.
        if (req.path.rfind("/api/", 0) == 0) {
            send(res, failure("手机遥控已关闭"), 503);
        } else {
            res.status = 503;
            res.set_content("<!doctype html><meta charset=\"utf-8\"><p>手机遥控已关闭</p>", "text/html; charset=utf-8");
        }
        return true;
    };
    // refused and handler are captured by value in the registered lambda, since these locals are
    // gone when install_routes returns.
    auto get = [&http, refused](const char* path, Handler handler) {
        http.Get(path, [refused, handler](const Request& req, Response& res) {
            if (refused(req, res)) return;
            if (!host_allowed(req.get_header_value("Host"))) return send(res, failure(kWrongHost), 403);
            handler(req, res);
        });
    };
    // Every POST but pairing needs the token, whatever its path.
    auto post = [&http, &ctx, refused](const char* path, bool token, Handler handler) {
        // The checks go from general to specific, and the first failure decides the status: 503,
        // 403 for the host, 415, then 403 for the token.
        http.Post(path, [&ctx, refused, token, handler](const Request& req, Response& res) {
            if (refused(req, res)) return;
            if (!host_allowed(req.get_header_value("Host"))) return send(res, failure(kWrongHost), 403);
            // Forms of other sites cannot send JSON without the browser's leave.
            if (!json_request(req)) return send(res, failure("请求格式不对"), 415);
            if (token && !authorised(req, ctx)) return send(res, failure("no token"), 403);
            handler(req, res);
        });
    };

    auto page = [](const Request&, Response& res) {
        const std::string_view html = phone_page();
        res.set_content(html.data(), html.size(), "text/html; charset=utf-8");
    };
    get("/", page);
    get("/index.html", page);
    get("/api/windows", [&ctx](const Request& req, Response& res) {
        // The get wrapper does not check the token, because the page itself must load before the
        // phone has one. A new GET route that gives out data needs this check of its own.
        if (!authorised(req, ctx)) return send(res, failure("no token"), 403);
        send(res, windows_answer(ctx));
    });
    get("/api/preview", [&ctx](const Request& req, Response& res) {
        if (!authorised(req, ctx)) return send(res, Json{{"ok", false}}, 403);
        preview(req, res, ctx);
    });
    get(".*", [](const Request&, Response& res) { send(res, Json{{"ok", false}}, 404); });
    post("/api/pair", false, [&ctx](const Request& req, Response& res) { send(res, pair(req, ctx)); });
    post("/api/target", true, [&ctx](const Request& req, Response& res) { send(res, choose_target(req, ctx)); });
    post("/api/save", true, [](const Request& req, Response& res) { send(res, save(req)); });
    post("/api/ask", true, [&ctx](const Request& req, Response& res) { send(res, ask(req, ctx)); });
    // As this catch-all requires the token, an unknown path without one is answered with 403, not
    // 404.
    post(".*", true, [](const Request&, Response& res) { send(res, Json{{"ok", false}}, 404); });

    // The library calls this for answers with an error status, including those the handlers wrote.
    // The body test keeps their messages; only errors raised by the library itself, such as 413
    // for a body over the limit, are filled in.
    http.set_error_handler([](const Request&, Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413) return send(res, failure("请求太大"), 413);
        send(res, Json{{"ok", false}}, res.status);
    });
    // Catches what a handler let through. The phone gets a general message and not the exception's
    // text.
    http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        send(res, failure("电脑上出错了"), 500);
    });
}

}  // namespace remote_server::detail
