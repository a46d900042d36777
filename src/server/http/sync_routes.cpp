/*
 * Serves the sync endpoints: making a code, pulling its state and pushing changes to it. Pull and
 * push first normalise the code, pass it with the key to storage, and turn the returned access
 * value into a refusal or into the JSON built by sync_payload. A push therefore answers in the
 * same shape as a pull. The handlers hold storage and options by reference, so both must outlive
 * the server.
 */
#include "http/sync_routes.h"

#include "http/json_routes.h"
#include "http/service.h"
#include "http/sync_payload.h"
#include "storage/storage.h"

namespace service {

namespace {

using httplib::Request;
using httplib::Response;
using server::Access;

void sync_new(server::Storage& storage, const Options& options, Response& res) {
    const auto made = storage.new_sync_code(now_ms());
    if (!made) return storage_failed(res);
    Json answer{{"ok", true}, {"code", made->first}, {"key", made->second}};
    // The code sits in the fragment, which browsers leave out of their requests; the key is not
    // part of the link.
    if (!options.public_url.empty()) answer["hub"] = options.public_url + "/sync.html#" + made->first;
    answer["message"] = "";
    reply(res, 200, answer);
}

// nullopt means go on. Failed shares the last return with values outside the enum, so no access
// value but Ok lets a request through.
std::optional<Refusal> sync_refusal(Access access) {
    switch (access) {
    case Access::Ok: return std::nullopt;
    case Access::NoDoc: return Refusal{200, "同步码不存在"};
    case Access::BadKey: return Refusal{403, "同步密钥不对"};
    case Access::Failed: break;
    }
    return Refusal{500, "服务器存储失败，请稍后再试"};
}

// An empty result stands for an unusable code, which pull and push answer like an unknown one
// without asking storage.
std::string sync_code(const std::string& raw) {
    std::string code = lower(trimmed(raw));
    return is_code(code, 4, 32) ? code : std::string();
}

void sync_pull(server::Storage& storage, const Request& req, Response& res) {
    const std::string code = sync_code(req.get_param_value("code"));
    if (code.empty()) return refuse(res, 200, "同步码不存在");
    auto state = storage.sync_pull(code, req.get_param_value("key"), kSyncHistoryLimit);
    // Access is checked before the state is moved into the answer, so a refused request gets no
    // rows.
    if (const auto r = sync_refusal(state.access)) return refuse(res, *r);
    reply(res, 200, sync_payload::answer(std::move(state)));
}

void sync_push(server::Storage& storage, const Json& body, Response& res) {
    const std::string code = sync_code(json::str_of(body, "code"));
    if (code.empty()) return refuse(res, 200, "同步码不存在");
    const auto push = sync_payload::read_push(body, now_ms());
    auto state = storage.sync_push(code, json::str_of(body, "key"), push, kSyncHistoryLimit);
    if (const auto r = sync_refusal(state.access)) return refuse(res, *r);
    reply(res, 200, sync_payload::answer(std::move(state)));
}

}  // namespace

void install_sync_routes(httplib::Server& http, server::Storage& storage, const Options& options) {
    post_json(http, "/api/sync/new", kSmallBodyLimit,
              [&storage, options](const Json&, Response& r) { sync_new(storage, options, r); });
    http.Get("/api/sync", [&storage](const Request& q, Response& r) { sync_pull(storage, q, r); });
    post_json(http, "/api/sync", kSyncBodyLimit,
              [&storage](const Json& b, Response& r) { sync_push(storage, b, r); });
}

}  // namespace service
