/*
 * Implements the JSON interface for papers: publishing, fetching, claiming by key, recording views
 * and attempts, and the dashboard with its exclusions. A handler checks the request's fields,
 * calls the storage and turns its result into an answer; refusal_of does this for the Access
 * values. A paper that does not exist is answered with status 200, ok false and "no doc", so
 * clients must look at `ok` and not at the status alone. The handlers keep no state between
 * requests, and the storage they refer to must outlive the server.
 */
#include "http/paper_routes.h"

#include <algorithm>
#include <cmath>

#include "http/json_routes.h"
#include "http/service.h"
#include "storage/storage.h"

namespace service {

namespace {

using httplib::Request;
using httplib::Response;
using server::Access;

// A plain value counts 0 and an empty array or object 1; {"q":[1]} is 2, one for the array and one
// for the object around it.
int depth_of(const Json& j) {
    if (!j.is_structured()) return 0;
    int deepest = 0;
    for (const auto& v : j) deepest = std::max(deepest, depth_of(v));
    return deepest + 1;
}

// Integral values as integers (8, not 8.0), others to two decimals.
Json number(double x) {
    // The finite test comes first, as converting NaN or infinity to an integer is undefined. The
    // 1e15 bound keeps the conversion well inside 64 bits and in the range where a double holds
    // integers exactly.
    if (std::isfinite(x) && std::floor(x) == x && std::fabs(x) < 1e15) return static_cast<std::int64_t>(x);
    return json::round_to(x, 2);
}

// The answers to an owner key check.
std::optional<Refusal> refusal_of(Access access) {
    // Without a default label the compiler can warn when a new Access value is not handled; Failed
    // leaves the switch for the 500 below.
    switch (access) {
    case Access::Ok: return std::nullopt;
    case Access::NoDoc: return Refusal{200, "no doc"};
    case Access::BadKey: return Refusal{403, "作者密钥不对"};
    case Access::Failed: break;
    }
    return Refusal{500, "服务器存储失败，请稍后再试"};
}

void publish(server::Storage& storage, const Options& options, const Json& body, Response& res) {
    const auto doc_it = body.find("doc");
    if (doc_it == body.end()) return refuse(res, 400, "缺少试卷内容（doc）");
    std::optional<Json> doc;
    // The paper may arrive as an object or as a string holding JSON. Both become a parsed value
    // here and pass the same checks.
    if (doc_it->is_string()) doc = json::parse(doc_it->get_ref<const std::string&>());
    else doc = *doc_it;
    if (!doc || !doc->is_object()) return refuse(res, 400, "试卷内容不是 JSON 对象");
    if (depth_of(*doc) > kMaxDocDepth) return refuse(res, 400, "试卷内容嵌套太深");

    std::string code;
    // A missing or blank code is allowed and leaves `code` empty, while one that is given but
    // malformed, such as "ab", is refused rather than silently replaced.
    if (const auto* raw = text_field(body, "code"); raw && !trimmed(*raw).empty()) {
        code = paper_code(*raw);
        if (code.empty()) return refuse(res, 400, "试卷代码须为 5–12 位小写字母或数字");
    }
    server::PaperDraft paper;
    // Written anew from the parsed value instead of storing the client's text. get_doc and the
    // quiz page insert the stored text without parsing it, so it has to be valid JSON at this
    // point.
    paper.doc = doc->dump(-1, ' ', false, Json::error_handler_t::replace);
    paper.title = json::str_of(*doc, "title");
    if (const auto q = doc->find("questions"); q != doc->end() && q->is_array())
        paper.questions = static_cast<std::int64_t>(q->size());
    paper.total = json::num_of(*doc, "total");
    if (const auto* author = text_field(body, "author")) paper.author = *author;
    const auto* key = text_field(body, "key");

    const auto result = storage.publish(paper, code, key ? *key : std::string(), now_ms());
    switch (result.status) {
    case server::PublishResult::Created:
    case server::PublishResult::Replaced: {
        // The code comes from the storage's result, not from the request, which may have named
        // none.
        Json answer{{"ok", true}, {"code", result.code}};
        if (!options.public_url.empty()) answer["short"] = options.public_url + "/s/" + result.code;
        answer["message"] = "";
        return reply(res, 200, answer);
    }
    // Answered like "no doc", with status 200 and ok false.
    case server::PublishResult::Taken:
        return refuse(res, 200, "这个试卷代码已被占用");
    case server::PublishResult::Failed:
        return storage_failed(res);
    }
}

void get_doc(server::Storage& storage, const Request& req, Response& res) {
    const std::string code = paper_code(req.get_param_value("code"));
    // A malformed code never reaches the storage and gets the same answer as an unknown one.
    const auto doc = code.empty() ? std::nullopt : storage.fetch(code);
    if (!doc) return refuse(res, 200, "no doc");
    // The stored text is our own compact JSON: spliced in, not parsed again.
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(R"({"ok":true,"doc":)" + *doc + "}", kJsonType);
}

void claim(server::Storage& storage, const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* key = text_field(body, "key");
    // The key is checked before the code, so a bad key is a 400 even when the paper does not
    // exist. The length counts bytes, so a Chinese character in UTF-8 takes three.
    if (!key || key->size() < 4 || key->size() > 256) return refuse(res, 400, "密钥须为 4–256 个字符");
    if (code.empty()) return refuse(res, 200, "no doc");
    const Access access = storage.claim_owner(code, *key);
    // Must come before refusal_of, which would make this a 403 about a wrong key; here it means
    // that the paper already belongs to another key.
    if (access == Access::BadKey) return refuse(res, 200, "这份试卷已被别的密钥认领");
    if (const auto r = refusal_of(access)) return refuse(res, *r);
    reply(res, 200, Json{{"ok", true}, {"message", ""}});
}

void view(server::Storage& storage, const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    // A malformed code becomes NoDoc without a storage call, and the one check then covers both
    // cases.
    if (const auto r = refusal_of(code.empty() ? Access::NoDoc : storage.record_view(code, *uid)))
        return refuse(res, *r);
    reply(res, 200, Json{{"ok", true}});
}

void attempt(server::Storage& storage, const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    const auto score = number_field(body, "score");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    // Only the score is required: 0 is a valid score, so a missing one must not be read as 0. A
    // missing total or duration does become 0.
    if (!score) return refuse(res, 400, "缺少得分（score）");
    server::Attempt a;
    a.uid = *uid;
    a.device = json::str_of(body, "device");
    a.score = *score;
    a.total = number_field(body, "total").value_or(0);
    a.dur = number_field(body, "dur").value_or(0);
    // The time is the server's, so attempts from devices with wrong clocks still share one time
    // scale.
    a.t = now_ms();
    if (const auto r = refusal_of(code.empty() ? Access::NoDoc : storage.record_attempt(code, a)))
        return refuse(res, *r);
    reply(res, 200, Json{{"ok", true}});
}

void dash(server::Storage& storage, const Request& req, Response& res) {
    const std::string code = paper_code(req.get_param_value("code"));
    if (code.empty()) return refuse(res, 200, "no doc");
    const auto result = storage.dashboard(code, req.get_param_value("key"), kRecentAttempts);
    if (const auto r = refusal_of(result.access)) return refuse(res, *r);
    const auto& d = result.data;

    Json users = Json::array();
    std::int64_t counted_users = 0, attempts = 0;
    double score_sum = 0, dur_sum = 0;
    for (const auto& u : d.users) {
        // At least 1, so that a user without attempts does not cause a division by zero.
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
        // Excluded users stay in the list, marked `ex`, so the owner can bring them back; the sums
        // below leave them out.
        if (u.excluded) continue;
        ++counted_users;
        attempts += u.count;
        // Sums are added up, not averages, so that every attempt weighs the same: one attempt of
        // 10 and three summing to 18 give 28 / 4 = 7, while averaging the users' 10 and 6 would
        // give 8.
        score_sum += u.score_sum;
        dur_sum += u.dur_sum;
    }
    Json recent = Json::array();
    // Attempts of excluded users are listed too, with their mark, so this list can show more than
    // the summary counts.
    for (const auto& a : d.recent)
        recent.push_back({{"t", a.t},
                          {"d", a.device},
                          {"score", number(a.score)},
                          {"total", number(a.total)},
                          {"dur", number(a.dur)},
                          {"uid", a.uid},
                          {"ex", a.excluded}});
    // With no counted attempts both sums are 0, and dividing by 1 gives averages of 0.
    const double n = static_cast<double>(std::max<std::int64_t>(attempts, 1));
    // Views and visitors are passed on as the storage reports them; the exclusions applied above
    // change users, attempts and averages.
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

void exclude(server::Storage& storage, const Json& body, Response& res) {
    const std::string code = paper_code(json::str_of(body, "code"));
    const auto* uid = text_field(body, "uid");
    const auto ex = body.find("ex");
    if (!uid || uid->empty()) return refuse(res, 400, "缺少访客标识（uid）");
    // Must be a real boolean: 0 or "false" is refused, so a client's mistake does not quietly
    // include or exclude someone.
    if (ex == body.end() || !ex->is_boolean()) return refuse(res, 400, "缺少排除标记（ex）");
    const Access access =
        code.empty() ? Access::NoDoc : storage.set_excluded(code, json::str_of(body, "key"), *uid, ex->get<bool>());
    if (const auto r = refusal_of(access)) return refuse(res, *r);
    reply(res, 200, Json{{"ok", true}});
}

}  // namespace

void install_paper_routes(httplib::Server& http, server::Storage& storage, const Options& options) {
    // Publishing gets the larger body limit because it carries a whole paper; the other POST
    // routes here take a few fields.
    post_json(http, "/api/doc", kPaperBodyLimit,
              [&storage, options](const Json& b, Response& r) { publish(storage, options, b, r); });
    http.Get("/api/doc", [&storage](const Request& q, Response& r) { get_doc(storage, q, r); });
    post_json(http, "/api/owner", kSmallBodyLimit,
              [&storage](const Json& b, Response& r) { claim(storage, b, r); });
    post_json(http, "/api/view", kSmallBodyLimit,
              [&storage](const Json& b, Response& r) { view(storage, b, r); });
    post_json(http, "/api/attempt", kSmallBodyLimit,
              [&storage](const Json& b, Response& r) { attempt(storage, b, r); });
    http.Get("/api/dash", [&storage](const Request& q, Response& r) { dash(storage, q, r); });
    post_json(http, "/api/dash/exclude", kSmallBodyLimit,
              [&storage](const Json& b, Response& r) { exclude(storage, b, r); });
}

}  // namespace service
