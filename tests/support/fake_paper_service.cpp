/*
 * Runs an HTTP server on its own thread and funnels GET, POST, PUT and DELETE on any path through
 * one handler. The handler copies the request into a ServiceRequest, has check compare it with the
 * wire rules, records it, and then either replies 400 with the first fault or lets answer choose
 * the reply. Handlers and the test thread share the script, papers, owners and records under mu_.
 * That mutex is not recursive, so the handler lets it go before calling answer, which locks it
 * again. Construction returns once the server is running, and destruction first wakes delayed
 * replies.
 */
#include "fake_paper_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace test_support {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Checks `j` has exactly these keys, each a string.
void expect_texts(const Json& j, const std::vector<std::string>& keys, std::vector<std::string>& faults) {
    if (!j.is_object()) {
        faults.push_back("body is not a JSON object");
        return;
    }
    // Given keys code and key, the body {"code":1,"x":"a"} yields three faults: code is not text,
    // key is missing, x is unexpected.
    for (const auto& k : keys)
        if (!j.contains(k) || !j[k].is_string()) faults.push_back("field " + k + " missing or not text");
    for (auto it = j.begin(); it != j.end(); ++it)
        if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) faults.push_back("unexpected field " + it.key());
}

}  // namespace

std::string ServiceRequest::header(const std::string& name) const {
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

ServiceReply ServiceReply::json(const Json& body, int status) {
    ServiceReply r;
    r.status = status;
    r.body = json::dump_line(body);
    return r;
}

ServiceReply ServiceReply::text(int status, std::string content_type, std::string body) {
    ServiceReply r;
    r.status = status;
    r.content_type = std::move(content_type);
    r.body = std::move(body);
    return r;
}

ServiceReply ServiceReply::silent(std::chrono::milliseconds delay) {
    ServiceReply r = json(Json{{"ok", true}});
    r.delay = delay;
    return r;
}

FakePaperService::FakePaperService() : server_(std::make_unique<httplib::Server>()) {
    const auto handle = [this](const httplib::Request& in, httplib::Response& out) {
        ServiceRequest req;
        req.method = in.method;
        req.path = in.path;
        // Repeated parameters are all kept, so ?code=a&code=b gives a size of 2 and check rejects
        // it; a repeated header keeps just one value.
        for (const auto& [k, v] : in.params) req.query.emplace(k, v);
        for (const auto& [k, v] : in.headers) req.headers[lower(k)] = v;
        req.body = in.body;
        if (auto j = json::parse(in.body)) req.json = std::move(*j);

        const std::vector<std::string> faults = check(req);
        ServiceReply reply;
        {
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(req);
            violations_.insert(violations_.end(), faults.begin(), faults.end());
        }
        if (!faults.empty()) {
            reply = ServiceReply::json(Json{{"ok", false}, {"message", faults.front()}}, 400);
        } else {
            reply = answer(req);
        }
        if (reply.delay.count() > 0) {
            // wait_for releases mu_ while it sleeps, so other requests go on, and the destructor
            // can end the wait early through stopping_.
            std::unique_lock<std::mutex> lock(mu_);
            stop_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
        }
        out.status = reply.status;
        out.set_content(reply.body, reply.content_type.c_str());
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Put(".*", handle);
    server_->Delete(".*", handle);
    // The port must be known before the thread starts, since check builds the expected User-Agent
    // from it without a lock.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePaperService::~FakePaperService() {
    {
        // Set under the mutex so a handler about to wait cannot miss it; otherwise join could last
        // as long as the delay.
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    stop_cv_.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakePaperService::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePaperService::push(ServiceReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.push_back(std::move(reply));
}

void FakePaperService::set_short_prefix(std::string prefix) {
    std::lock_guard<std::mutex> lock(mu_);
    short_prefix_ = std::move(prefix);
}

void FakePaperService::put_paper(const std::string& code, const std::string& doc_text) {
    std::lock_guard<std::mutex> lock(mu_);
    papers_[code] = doc_text;
}

std::string FakePaperService::paper(const std::string& code) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = papers_.find(code);
    return it == papers_.end() ? std::string() : it->second;
}

std::string FakePaperService::owner(const std::string& code) const {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = owners_.find(code);
    return it == owners_.end() ? std::string() : it->second;
}

std::vector<ServiceRequest> FakePaperService::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::vector<std::string> FakePaperService::violations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return violations_;
}

std::vector<std::string> FakePaperService::check(const ServiceRequest& req) const {
    std::vector<std::string> faults;
    const std::string agent = "SolvaraPC/1.0 (+" + base() + ")";
    if (req.header("User-Agent") != agent) faults.push_back("User-Agent is \"" + req.header("User-Agent") + "\"");
    const bool get_doc = req.method == "GET" && req.path == "/api/doc";
    const bool post_doc = req.method == "POST" && req.path == "/api/doc";
    const bool claim = req.method == "POST" && req.path == "/api/owner";
    if (!get_doc && !post_doc && !claim) {
        faults.push_back("no such request: " + req.method + " " + req.path);
        return faults;
    }
    if (get_doc) {
        if (req.query.size() != 1 || req.query.count("code") != 1) faults.push_back("query is not code= alone");
        if (!req.body.empty()) faults.push_back("GET with a body");
        return faults;
    }
    if (req.header("Content-Type") != "application/json; charset=utf-8")
        faults.push_back("Content-Type is \"" + req.header("Content-Type") + "\"");
    if (!req.query.empty()) faults.push_back("POST with a query");
    if (post_doc) {
        expect_texts(req.json, {"doc", "author", "code"}, faults);
        // expect_texts has already listed a missing or non-text doc; this test just keeps the
        // parse from running on one.
        if (req.json.is_object() && req.json.value("doc", Json()).is_string()) {
            // The document is JSON carried as text inside JSON, hence a second parse: "{}" passes,
            // "[]" does not.
            const auto doc = json::parse(req.json["doc"].get<std::string>());
            if (!doc || !doc->is_object()) faults.push_back("doc is not the JSON text of an object");
        }
    } else {
        expect_texts(req.json, {"code", "key"}, faults);
    }
    return faults;
}

// Called only for requests without faults, which is what lets it read code, key and doc with no
// test of their presence.
ServiceReply FakePaperService::answer(const ServiceRequest& req) {
    std::lock_guard<std::mutex> lock(mu_);
    // A scripted reply takes the place of the work too: a publish or claim answered this way
    // stores nothing.
    if (!script_.empty()) {
        ServiceReply r = std::move(script_.front());
        script_.pop_front();
        return r;
    }
    if (req.method == "GET") {
        const auto it = papers_.find(req.query.find("code")->second);
        if (it == papers_.end()) return ServiceReply::json(Json{{"ok", false}, {"message", "no doc"}});
        return ServiceReply::json(Json{{"ok", true}, {"doc", it->second}});
    }
    const std::string code = req.json["code"].get<std::string>();
    if (req.path == "/api/owner") {
        const auto it = papers_.find(code);
        if (it == papers_.end()) return ServiceReply::json(Json{{"ok", false}, {"message", "no doc"}});
        // emplace leaves an existing entry alone: if k1 claims first, k1 gets ok again later,
        // while k2 gets key mismatch and k1 stays.
        auto [owner, fresh] = owners_.emplace(code, req.json["key"].get<std::string>());
        const bool ok = fresh || owner->second == req.json["key"].get<std::string>();
        return ServiceReply::json(ok ? Json{{"ok", true}} : Json{{"ok", false}, {"message", "key mismatch"}});
    }
    // An empty code asks for a new one, paper1001 then paper1002. A given code is used as it is,
    // replacing any paper there, and does not move the counter.
    const std::string given = code.empty() ? "paper" + std::to_string(1000 + ++published_) : code;
    papers_[given] = req.json["doc"].get<std::string>();
    Json reply{{"ok", true}, {"code", given}};
    if (!short_prefix_.empty()) reply["short"] = short_prefix_ + given;
    return ServiceReply::json(reply);
}

}  // namespace test_support
