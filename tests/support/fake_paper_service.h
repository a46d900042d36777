#pragma once
// A strict stand-in for the paper service: a real HTTP server on 127.0.0.1
// (ephemeral port) that checks every request against the wire rules of the
// client (method, path, query, the exact User-Agent and JSON content type,
// the body's fields and their types), records it, and answers like the
// service: papers kept under new codes, owner keys where the first claim
// wins. Scripted replies replace the service's own answers, for the
// failures a real service or a gateway in front of it gives.
//
// A request that breaks the rules gets a 400 and is listed in violations();
// it does not consume the script.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"

namespace httplib {
class Server;
}

namespace test_support {

struct ServiceRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Json json;  // the parsed body; null when it is not JSON

    std::string header(const std::string& name) const;  // any case; "" when absent
};

struct ServiceReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    // Silence before the answer (the client's time limit is shorter).
    std::chrono::milliseconds delay{0};

    static ServiceReply json(const Json& body, int status = 200);
    static ServiceReply text(int status, std::string content_type, std::string body);
    static ServiceReply silent(std::chrono::milliseconds delay);
};

class FakePaperService {
public:
    FakePaperService();
    ~FakePaperService();
    FakePaperService(const FakePaperService&) = delete;
    FakePaperService& operator=(const FakePaperService&) = delete;

    std::string base() const;  // "http://127.0.0.1:<port>"

    void push(ServiceReply reply);  // answers the next valid request instead of the service
    // Publishing answers with `short` = this prefix + code ("" for none).
    void set_short_prefix(std::string prefix);
    // Stores a paper as the service would (the document's JSON text).
    void put_paper(const std::string& code, const std::string& doc_text);

    std::string paper(const std::string& code) const;  // "" when none
    std::string owner(const std::string& code) const;  // "" when unclaimed
    std::vector<ServiceRequest> requests() const;
    std::vector<std::string> violations() const;

private:
    std::vector<std::string> check(const ServiceRequest& req) const;
    ServiceReply answer(const ServiceRequest& req);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mu_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    std::deque<ServiceReply> script_;
    std::string short_prefix_;
    std::map<std::string, std::string> papers_;  // code -> document text
    std::map<std::string, std::string> owners_;  // code -> key
    int published_ = 0;
    std::vector<ServiceRequest> requests_;
    std::vector<std::string> violations_;
};

}  // namespace test_support
