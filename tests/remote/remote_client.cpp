/*
 * Starts the remote service for a test and talks to it over HTTP. Requests go through with_token
 * and come back through reply_of, which turns a failed connection into status 0 and a body that
 * does not parse into null JSON, so tests can check a Reply without handling errors first.
 */
#include "remote_client.h"

#include "question_bank/question_bank.h"

namespace remote_test {

Client::Client(int port, std::string source_ip) : http_("127.0.0.1", port) {
    http_.set_keep_alive(true);
    http_.set_read_timeout(60);
    if (!source_ip.empty()) http_.set_interface(source_ip);
}

// "/api/windows" becomes "/api/windows?t=abc", while "/api/preview?win=5" gets "&t=abc". The token
// is appended as it is, without URL encoding.
std::string Client::with_token(const std::string& path, const std::string& token) const {
    if (token.empty()) return path;
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "t=" + token;
}

Reply Client::reply_of(const httplib::Result& result) {
    Reply r;
    if (!result) return r;
    r.status = result->status;
    r.body = result->body;
    r.content_type = result->get_header_value("Content-Type");
    r.cache_control = result->get_header_value("Cache-Control");
    if (auto parsed = json::parse(result->body)) r.json = std::move(*parsed);
    return r;
}

Reply Client::get(const std::string& path, const std::string& token, const httplib::Headers& headers) {
    return reply_of(http_.Get(with_token(path, token), headers));
}

Reply Client::post(const std::string& path, const Json& body, const std::string& token,
                   const std::string& content_type, const httplib::Headers& headers) {
    return reply_of(http_.Post(with_token(path, token), headers, json::dump_line(body), content_type));
}

// home is a member declared first, so it is set up before the database is opened here. Port 0 lets
// the system choose, so the client can only be made after the start.
Service::Service(Json cfg) {
    question_bank::init_db();
    started = remote_server::start(cfg, 0);
    client_ = std::make_unique<Client>(port());
}

Service::~Service() {
    client_.reset();  // its idle connection would hold the service's end
    remote_server::shutdown();
}

int Service::port() const { return remote_server::info()["port"].get<int>(); }

std::string Service::pair() {
    const Reply r = client().post("/api/pair", {{"code", code()}});
    return r.json.is_object() ? json::str_of(r.json, "token") : std::string();
}

}  // namespace remote_test
