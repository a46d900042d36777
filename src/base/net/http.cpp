/*
 * Sends one HTTP request through libcurl, blocking until there is a response to return or a
 * failure to throw. run loops over the attempts; perform drives each one, and libcurl calls
 * on_header, on_body and on_progress from inside it, all sharing that attempt's Transfer. perform
 * hands back transfer failures as values marked transient or not, so run can choose between
 * waiting for another try and throwing, while exceptions from the caller's sink pass straight
 * through. The delivered flag outlives the attempts and rules out a retry once bytes have reached
 * the sink.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "json/json.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
    // curl_global_init is not thread-safe on every build; do it once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The casts to unsigned char matter: std::tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The result is a view into the caller's buffer, so it must be copied before that buffer goes.
// Line ends are cut only at the back, where libcurl's header lines carry them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// %g drops trailing zeros: 90000 ms gives "90" and 1500 ms gives "1.5".
std::string seconds_text(std::chrono::milliseconds ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(ms.count()) / 1000.0);
    return buf;
}

Error timeout_error(std::chrono::milliseconds waited) {
    return Error(Kind::TimeoutError, seconds_text(waited) + " 秒没有回应：检查网络，或稍后再试");
}

Error cancelled_error() { return Error(Kind::ConnectionError, "请求已取消"); }

// An empty std::function throws when called, so a request without the callback counts as not
// cancelled.
bool is_cancelled(const Request& req) { return req.cancelled && req.cancelled(); }

// "http" or "https" of the address, as libcurl reads it (no scheme: http).
std::string scheme_of(const std::string& url) {
    // An address that cannot be parsed falls back to "http" here; the transfer itself then reports
    // the bad address. The text from curl_url_get belongs to libcurl, hence the copy before
    // curl_free.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) != CURLUE_OK ||
        curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return "http";
    std::string out = scheme;
    curl_free(scheme);
    return out;
}

// State of one attempt, written by the libcurl callbacks and read by perform. A retry starts with
// a fresh one, so no headers or body text of a failed attempt leak into the next.
struct Transfer {
    const Request* req = nullptr;
    const BodyFn* sink = nullptr;  // null: collect the body
    Response resp;
    std::string reason;            // of the final status line
    bool delivered = false;        // a body byte went to the sink
    bool body_begun = false;       // a body byte came (for the sink or not)
    bool timed_out = false;
    bool past_deadline = false;    // the time-out was the request's deadline
    std::exception_ptr sink_error;
    Clock::time_point last_activity = Clock::now();
    curl_off_t seen_down = 0, seen_up = 0;

    // An error status that will be thrown keeps its body out of the sink, because perform needs
    // the text for the message. The answer depends on resp.status, which on_header fills in before
    // body bytes arrive.
    bool to_sink() const { return sink && !(req->raise_for_status && resp.status >= 400); }
};

// Runs once per header line, status lines and the closing blank line included. Returning anything
// but n would make libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const std::string_view line = trim(std::string_view(data, n));
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (interim 100, or the next hop of a redirect).
        t->resp.headers.clear();
        t->reason.clear();
        t->resp.status = 0;
        const size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            const std::string_view rest = line.substr(sp + 1);
            // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". "HTTP/2 404" has
            // no second space: sp2 is npos, substr takes the whole rest and the reason stays
            // empty.
            const size_t sp2 = rest.find(' ');
            t->resp.status = std::atoi(std::string(rest.substr(0, sp2)).c_str());
            if (sp2 != std::string_view::npos) t->reason = std::string(trim(rest.substr(sp2 + 1)));
        }
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        t->resp.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    // Set for collected bodies too, since perform stops counting the deadline at the first body
    // byte wherever it goes.
    t->body_begun = true;
    if (!t->to_sink()) {
        t->resp.body.append(data, n);
        return n;
    }
    try {
        // on_head runs at most once per attempt, as delivered is still false only before the first
        // piece. It sits inside the try because its exceptions must not reach libcurl either.
        if (!t->delivered && t->req->on_head) t->req->on_head(t->resp);
        t->delivered = true;
        (*t->sink)(std::string_view(data, n));
    } catch (...) {
        // Never let an exception cross libcurl's C frames.
        t->sink_error = std::current_exception();
        // A count other than n makes libcurl stop with a write error; perform then rethrows the
        // stored exception instead of reporting that code.
        return 0;
    }
    return n;
}

// Upload bytes count as activity too (the body callbacks only see downloads).
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl calls this even when nothing moves, so only a changed counter may refresh the
    // activity time; otherwise the idle time-out would never fire.
    if (dlnow != t->seen_down || ulnow != t->seen_up) {
        t->seen_down = dlnow;
        t->seen_up = ulnow;
        t->last_activity = Clock::now();
    }
    return 0;
}

struct Failure {
    Error error;
    bool transient;
};

// One attempt. Returns the response, or the failure and whether a retry may help.
// Exceptions of the sink propagate as they are.
std::variant<Response, Failure> perform(const Request& req, const BodyFn* sink, bool& delivered) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return Failure{Error(Kind::ConnectionError, "无法发起网络请求（网络库初始化失败），重启程序后再试"), false};
    CURL* h = handle.get();

    Transfer t;
    t.req = &req;
    t.sink = sink;
    // Stays empty when libcurl has no details to give, which is how the failure branch below knows
    // to use the generic text for the code.
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_slist* list = nullptr;
    bool has_expect = false;
    for (const auto& [name, value] : req.headers) {
        // "Name;" is curl's spelling of a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
        if (iequals(name, "Expect")) has_expect = true;
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (req.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        // HEAD needs this option rather than a custom verb: libcurl would otherwise wait for the
        // body that the headers announce but the server never sends.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (req.method == "POST" || !req.body.empty()) {
            // libcurl does not copy the body, so req must outlive the transfer. The explicit size
            // lets it hold zero bytes, and makes an empty POST send a length of 0.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        }
        // Changes only the verb on the wire: a PUT with a body travels through the POST machinery,
        // a DELETE without one through the GET default.
        if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this on_progress would never run and a long
    // upload would look idle.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    // Every encoding libcurl can undo is accepted and undone (gzip, deflate, ...).
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (req.follow_redirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        // libcurl keeps its own copy of the text.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme_of(req.url).c_str());
        // By default libcurl turns a POST into a GET after 301 or 302, which would drop the body.
        curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
    }

    // Driven through a multi handle so the idle time-out is checked on our
    // own clock, not at libcurl's once-a-second progress calls.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) return Failure{Error(Kind::ConnectionError, "无法发起网络请求（网络库初始化失败），重启程序后再试"), false};
    curl_multi_add_handle(multi.get(), h);
    t.last_activity = Clock::now();
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // With one handle added, zero running means the transfer has ended, well or badly; its
        // result is only available from the message queue.
        if (!running) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
                if (msg->msg == CURLMSG_DONE) code = msg->data.result;
            break;
        }
        const auto now = Clock::now();
        const auto idle = now - t.last_activity;
        // Checked after curl_multi_perform, so bytes that have just arrived have already refreshed
        // last_activity.
        if (idle >= req.timeout) {
            t.timed_out = true;
            break;
        }
        const bool deadline_counts = req.deadline && !t.body_begun;
        if (deadline_counts && now >= *req.deadline) {
            t.timed_out = t.past_deadline = true;
            break;
        }
        if (is_cancelled(req)) {
            cancelled = true;
            break;
        }
        auto left = req.timeout - idle;
        if (deadline_counts) left = std::min(left, *req.deadline - now);
        // The cast truncates, so 0.4 ms left would become a wait of 0 and spin the loop; adding 1
        // makes it wait past the limit instead.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        // The poll wakes early for socket activity but not for a cancellation, so with a cancel
        // callback the wait is cut to 100 ms to ask it again soon.
        const long long cap = req.cancelled ? 100 : 1000;
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min<long long>(wait, cap)), nullptr);
    }
    curl_multi_remove_handle(multi.get(), h);
    // Stored before any return or throw below, because run reads it to decide on a retry.
    delivered = delivered || t.delivered;

    if (cancelled) return Failure{cancelled_error(), false};

    // Must come before the checks of code, which would report the sink's own exception as a lost
    // connection.
    if (t.sink_error) std::rethrow_exception(t.sink_error);
    if (t.past_deadline) {
        // Said as the silence this attempt saw, to the tenth of a second.
        const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_activity);
        // Adding 50 before the integer division rounds to the nearest tenth: 1234 ms becomes 1200
        // and 1250 ms becomes 1300.
        return Failure{timeout_error(std::chrono::milliseconds((silent.count() + 50) / 100 * 100)), true};
    }
    if (t.timed_out || code == CURLE_OPERATION_TIMEDOUT) return Failure{timeout_error(req.timeout), true};

    // Whatever the server said may hold a secret: scrubbed before it goes on.
    t.reason = redact(std::move(t.reason), req.secrets);
    for (auto& [name, value] : t.resp.headers) {
        name = redact(std::move(name), req.secrets);
        value = redact(std::move(value), req.secrets);
    }
    // Scrubbing comes before server_error_message reads the body, so the error text built from it
    // below is covered too.
    t.resp.body = redact(std::move(t.resp.body), req.secrets);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    t.resp.status = static_cast<int>(status);

    if (code == CURLE_UNSUPPORTED_PROTOCOL && req.follow_redirects && status >= 300 && status < 400) {
        // A redirect to another scheme, not followed.
        const std::string to = t.resp.header("Location");
        return Failure{Error(Kind::ConnectionError, "服务把请求转到了另一个地址（" + to +
                                                        "），没有跟过去：要用这个地址就把它填进设置"),
                       false};
    }
    if (code == CURLE_BAD_CONTENT_ENCODING) {
        return Failure{Error(Kind::BadResponseError, "服务的回答解压不了：检查 API 端点，或稍后再试"), false};
    }
    if (code != CURLE_OK) {
        const std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(code);
        // These codes come from the address or the redirect chain, so the same request would fail
        // the same way again. Other codes, such as a refused connection, count as transient.
        const bool hopeless =
            code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_TOO_MANY_REDIRECTS;
        return Failure{Error(Kind::ConnectionError, "连不上服务器（" + redact(detail, req.secrets) + "）：检查网络和地址"), !hopeless};
    }

    if (req.raise_for_status && status >= 400) {
        const std::string server = server_error_message(t.resp.body);
        std::string message = std::to_string(status);
        const std::string& said = server.empty() ? t.reason : server;
        if (!said.empty()) message += " " + said;
        curl_off_t retry_after = 0;
        // libcurl gives this in seconds, also when the server sent a date, and 0 when there was no
        // such header.
        if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retry_after) != CURLE_OK || retry_after < 0) retry_after = 0;
        return Failure{Error(Kind::HTTPError, message, static_cast<int>(status), server,
                             std::chrono::seconds(retry_after)),
                       transient_status(static_cast<int>(status))};
    }
    return std::move(t.resp);
}

// Whether a retry after `pause` still fits the request's limits.
bool retry_fits(const Request& req, std::chrono::milliseconds pause) {
    if (req.deadline) return Clock::now() + pause < *req.deadline;
    return pause <= req.timeout;
}

Response run(const Request& req, const BodyFn* sink) {
    bool delivered = false;
    // A caller that has already given up (the model client's second try
    // without stream_options after a stop) must not reach the server at all.
    if (is_cancelled(req)) throw cancelled_error();
    if (req.deadline && Clock::now() >= *req.deadline) throw timeout_error(req.timeout);
    auto step = req.retry_delay;
    // max_retries counts the tries after the first: with 2, attempts 0, 1 and 2 may run and the
    // failure of attempt 2 is thrown.
    for (int attempt = 0;; ++attempt) {
        auto outcome = perform(req, sink, delivered);
        if (auto* resp = std::get_if<Response>(&outcome)) return std::move(*resp);
        auto& failure = std::get<Failure>(outcome);
        // A retry after body bytes went out would hand the caller the start twice.
        if (attempt >= req.max_retries || !failure.transient || delivered) throw failure.error;
        // With a step of 1 s and a Retry-After of 3 s the pause is 3 s. The step still doubles
        // from its own value, so the next pause is 2 s unless the server asks for more.
        const auto pause = std::max(step, failure.error.retry_after());
        if (!retry_fits(req, pause)) throw failure.error;
        if (!pause_for_retry(req, pause)) throw cancelled_error();
        step *= 2;
    }
}

}  // namespace

bool transient_status(int status) {
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

// Sleeps in slices of at most 50 ms, asking for cancellation before each. A custom pause runs to
// its end first and cancellation is asked once afterwards.
bool pause_for_retry(const Request& req, std::chrono::milliseconds pause) {
    if (req.pause) {
        req.pause(pause);
    } else {
        const auto until = Clock::now() + pause;
        for (auto now = Clock::now(); now < until; now = Clock::now()) {
            if (is_cancelled(req)) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
        }
    }
    return !is_cancelled(req);
}

std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return value;
    return {};
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        // The search resumes after the three stars just written, so a secret that itself consists
        // of stars cannot match its replacement forever.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

Response request(const Request& req) { return run(req, nullptr); }

Response request_stream(const Request& req, const BodyFn& on_body) { return run(req, &on_body); }

std::string server_error_message(std::string_view body) {
    const auto j = json::parse(body);
    if (!j || !j->is_object()) return {};
    // An "error" that is neither text nor an object, such as null, falls through to the top-level
    // "message"; an object ends the search here.
    if (const auto it = j->find("error"); it != j->end()) {
        if (it->is_string()) return it->get<std::string>();
        if (it->is_object()) return json::str_of(*it, "message");
    }
    return json::str_of(*j, "message");
}

}  // namespace net
