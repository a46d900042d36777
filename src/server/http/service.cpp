/*
 * Puts the service together on a given HTTP server: the routes, default headers, answers for
 * errors and exceptions, and the optional log. An error status without a body is completed by the
 * error handler, while an exception thrown in a route goes to the exception handler. install has
 * to run before the server accepts requests, since the library registers handlers without locking.
 */
#include "http/service.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "http/file_routes.h"
#include "http/json_routes.h"
#include "http/paper_routes.h"
#include "http/request_log.h"
#include "http/sync_routes.h"
#include "storage/storage.h"

namespace service {

using httplib::Request;
using httplib::Response;

std::int64_t now_ms() {
    using namespace std::chrono;
    // Wall-clock time, which jumps when the system clock is set, so it suits timestamps and not
    // measuring durations.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void install(httplib::Server& http, server::Storage& storage, const Options& options) {
    install_paper_routes(http, storage, options);
    install_sync_routes(http, storage, options);
    // Last, because its catch-all GET pattern would hide GET routes registered after it.
    install_file_routes(http, storage, options);
    // Dashboard and sync links carry their key in the query.
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
    http.set_error_handler([](const Request& req, Response& res) {
        // The library also calls this for errors a route has already answered; their own message
        // must stay.
        if (!res.body.empty() || res.content_length_ > 0) return;
        const bool api = req.path.rfind("/api/", 0) == 0;
        // A body over the library's own limit never reaches post_json, so the same refusal is
        // given here.
        if (res.status == 413) return refuse(res, 413, "请求太大");
        if (api) return refuse(res, res.status, res.status == 404 ? "没有这个接口" : "请求有误");
        res.set_content(html_page("出错了", "请求没有成功（" + std::to_string(res.status) + "）。"), kHtmlType);
    });
    http.set_exception_handler([](const Request& req, Response& res, std::exception_ptr error) {
        std::string what = "unknown";
        // Rethrown so that its type can be told apart; the clauses are tried in order, with the
        // storage outage first.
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
        // The details go to stderr with the key masked; the client gets a general message.
        std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), request_log::target(req).c_str(), what.c_str());
        refuse(res, 500, "服务器内部错误");
    });
    if (options.log_requests) {
        // Shared, because the logger outlives this function and is stored in a std::function,
        // whose captures must be copyable.
        auto log_mutex = std::make_shared<std::mutex>();
        http.set_logger([log_mutex](const Request& req, const Response& res) {
            // Built before locking, newline included, so the lock covers a single write and lines
            // from different workers do not mix.
            const std::string line = request_log::line(req, res) + "\n";
            std::lock_guard lock(*log_mutex);
            std::fputs(line.c_str(), stderr);
        });
    }
}

}  // namespace service
