#pragma once
// A client of the phone remote service on 127.0.0.1 for its tests: JSON in
// and out, the token added to the query, and the service started on a free
// port in a private home for the length of a test.

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

#include "json/json.h"
#include "remote_server.h"
#include "test_env.h"

namespace remote_test {

struct Reply {
    int status = 0;  // 0: no answer at all
    Json json;       // null when the body is not JSON
    std::string body;
    std::string content_type;
    std::string cache_control;
};

class Client {
public:
    explicit Client(int port, std::string source_ip = {});

    Reply get(const std::string& path, const std::string& token = {}, const httplib::Headers& headers = {});
    Reply post(const std::string& path, const Json& body, const std::string& token = {},
               const std::string& content_type = "application/json", const httplib::Headers& headers = {});

private:
    std::string with_token(const std::string& path, const std::string& token) const;
    static Reply reply_of(const httplib::Result& result);

    httplib::Client http_;
};

// The service on a free port with its token, for one test; stopped after it.
class Service {
public:
    explicit Service(Json cfg = Json::object());
    ~Service();

    bool ok() const { return started.ok; }
    int port() const;
    std::string code() const { return remote_server::info()["pair_code"].get<std::string>(); }
    // Pairs with the current code and returns the token ("" on failure).
    std::string pair();

    Client& client() { return *client_; }

    test_support::ScopedHome home;
    remote_server::StartResult started;

private:
    std::unique_ptr<Client> client_;
};

}  // namespace remote_test
