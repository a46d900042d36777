/*
 * Builds the HTTP requests that publish, fetch and claim a paper, and turns each reply into a
 * plain value or a net::Error. The three calls follow one path: request_to, directly or through
 * json_post, then net::request, then answer_of, which rejects statuses outside 2xx and text that
 * is not JSON. Only then is the reply's `ok` looked at: fetch and share throw when it is false,
 * while claim_owner returns it as its result. Nothing is kept between calls.
 */
#include "online_quiz/paper_service.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <utility>

#include "net/error.h"
#include "net/http.h"
#include "online_quiz/online_quiz.h"
#include "unicode/unicode.h"

namespace online_quiz {

namespace {

const char kNotJson[] = "服务器返回的不是 JSON（可能被网关拦了）";

// The deadline counts from this call, so a request has to be sent soon after it is built; time
// spent in between comes off the limit.
net::Request request_to(const std::string& base, const char* method, const std::string& path,
                        std::chrono::milliseconds limit) {
    net::Request r;
    r.method = method;
    r.url = base + path;
    r.headers = {{"User-Agent", user_agent(base)}};
    r.timeout = limit;
    // The limit bounds the whole wait for the answer, not only each silence.
    r.deadline = std::chrono::steady_clock::now() + limit;
    r.follow_redirects = true;
    return r;
}

net::Request json_post(const std::string& base, const std::string& path, const Json& body,
                       std::chrono::milliseconds limit) {
    net::Request r = request_to(base, "POST", path, limit);
    // Appended, because request_to has already put the User-Agent in the list and assigning a new
    // list would drop it.
    r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    r.body = json::dump_line(body);
    return r;
}

// The service's JSON answer; non-2xx statuses the client let through
// (redirects it did not follow) fail like the others.
Json answer_of(const net::Response& resp) {
    if (resp.status < 200 || resp.status > 299)
        throw net::Error(net::Kind::HTTPError, std::to_string(resp.status), resp.status);
    // Invalid bytes become U+FFFD rather than failing the whole answer.
    const std::string text = unicode::to_utf8(unicode::to_u32(std::string_view(resp.body)));
    auto answer = json::parse(text);
    if (!answer) throw net::Error(net::Kind::BadResponseError, kNotJson);
    return std::move(*answer);
}

bool accepted(const Json& answer) { return json::bool_of(answer, "ok"); }

}  // namespace

std::string user_agent(const std::string& base) { return "SolvaraPC/1.0 (+" + base + ")"; }

Json fetch(const std::string& base, const std::string& code, std::chrono::milliseconds limit,
           const std::function<bool()>& cancelled) {
    // The code may come from any link: it must stay one query value.
    const std::string query = QUrl::toPercentEncoding(QString::fromStdString(code)).toStdString();
    net::Request req = request_to(base, "GET", "/api/doc?code=" + query, limit);
    req.cancelled = cancelled;
    const Json answer = answer_of(net::request(req));
    if (!accepted(answer)) throw net::Error(net::Kind::APIError, "链接不存在或已过期");

    // `answer` is const, where operator[] needs the key to exist, hence the contains() test. A
    // missing `doc` stays null and ends in the format error below.
    Json doc = answer.contains("doc") ? answer["doc"] : Json();
    if (doc.is_string()) {
        // The service may keep the document as JSON text.
        std::string error;
        auto parsed = json::parse(doc.get_ref<const std::string&>(), error);
        if (!parsed) throw net::Error(net::Kind::BadResponseError, error);
        doc = std::move(*parsed);
    }
    if (!doc.is_object()) throw net::Error(net::Kind::BadResponseError, "试卷数据格式不对");
    return doc;
}

std::string share(const std::string& base, const Json& doc, const std::string& author, const std::string& code,
                  std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    // The document travels as JSON text inside the JSON body, so it is encoded twice; fetch undoes
    // the inner layer when it gets a string back.
    const Json body{{"doc", json::dump_line(doc)}, {"author", author}, {"code", code}};
    net::Request req = json_post(base, "/api/doc", body, limit);
    req.cancelled = cancelled;
    const Json answer = answer_of(net::request(req));
    if (!accepted(answer)) {
        const std::string message = json::str_of(answer, "message");
        throw net::Error(net::Kind::APIError, message.empty() ? "上传失败" : message);
    }
    if (std::string link = json::str_of(answer, "short"); !link.empty()) return link;
    const QString given = QString::fromStdString(json::str_of(answer, "code"));
    // The given code must survive code_from whole, apart from case: "Ab12" passes only if "ab12"
    // comes out. If code_from returns just a part of it, the upload counts as failed.
    const QString code_given = code_from(given);
    // Without a code the link would lead nowhere: no success to report.
    if (code_given.isEmpty() || code_given != given.toLower())
        throw net::Error(net::Kind::BadResponseError, "服务器没有给出试卷码");
    return base + "/s/" + code_given.toStdString();
}

bool claim_owner(const std::string& base, const std::string& code, const std::string& key,
                 std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    net::Request req = json_post(base, "/api/owner", Json{{"code", code}, {"key", key}}, limit);
    // The key is part of the body, and the header promises it never shows in an error text, so it
    // is named before the request goes out.
    req.secrets = {key};
    req.cancelled = cancelled;
    return accepted(answer_of(net::request(req)));
}

}  // namespace online_quiz
