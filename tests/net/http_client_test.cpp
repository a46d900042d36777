#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_chat_server.h"
#include "net/error.h"
#include "net/http.h"

using test_support::ChatReply;
using test_support::FakeChatServer;

namespace {

using namespace std::chrono_literals;

std::string whole(int status, const std::string& reason, const std::string& body,
                  const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

std::string chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

ChatReply ok(const std::string& body = "fine") { return ChatReply::raw({whole(200, "OK", body)}); }

class HttpClient : public ::testing::Test {
protected:
    void SetUp() override { server.set_chat_checks(false); }

    net::Request post(const std::string& path = "/api/thing") {
        net::Request r;
        r.method = "POST";
        r.url = server.url(path);
        r.body = R"({"q":"题"})";
        r.headers = {{"Content-Type", "application/json"}};
        return r;
    }

    // The failure of `req`, or nullopt when it succeeded.
    static std::optional<net::Error> failure_of(const net::Request& req) {
        try {
            net::request(req);
        } catch (const net::Error& e) {
            return e;
        }
        return std::nullopt;
    }

    FakeChatServer server;
};

TEST_F(HttpClient, SendsTheRequestAndReadsTheResponse) {
    server.push(ChatReply::raw({whole(201, "Created", "héllo", "X-Thing: a b\r\nSet-Cookie: k=v\r\n")}));
    net::Request r = post("/api/doc?code=abc");
    r.headers.push_back({"User-Agent", "SolvaraTest/1"});
    const net::Response resp = net::request(r);

    EXPECT_EQ(resp.status, 201);
    EXPECT_EQ(resp.body, "héllo");
    EXPECT_EQ(resp.header("x-thing"), "a b");
    EXPECT_EQ(resp.header("SET-COOKIE"), "k=v");
    EXPECT_EQ(resp.header("missing"), "");

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/api/doc?code=abc");
    EXPECT_EQ(reqs[0].body, R"({"q":"题"})");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("user-agent"), "SolvaraTest/1");
    EXPECT_EQ(reqs[0].header("expect"), "") << "no 100-continue round trip";
}

TEST_F(HttpClient, GetSendsNoBody) {
    server.push(ok());
    net::Request r;
    r.url = server.url("/api/dash?k=1");
    EXPECT_EQ(net::request(r).body, "fine");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].body, "");
}

TEST_F(HttpClient, ErrorStatusesCarryTheServersMessage) {
    struct Case {
        int status;
        const char* reason;
        std::string body;
        std::string message;  // of the error
        std::string server;   // the server's own text
    };
    const std::vector<Case> cases = {
        {401, "Unauthorized", R"({"error":{"message":"Invalid token","type":"auth"}})", "401 Invalid token",
         "Invalid token"},
        {404, "Not Found", R"({"error":"没有这份试卷"})", "404 没有这份试卷", "没有这份试卷"},
        {400, "Bad Request", R"({"message":"bad field"})", "400 bad field", "bad field"},
        {502, "Bad Gateway", "<html>nginx</html>", "502 Bad Gateway", ""},
        {500, "Internal Server Error", R"({"error":{"code":5}})", "500 Internal Server Error", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.push(ChatReply::raw({whole(c.status, c.reason, c.body)}));
        const auto e = failure_of(post());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind(), net::Kind::HTTPError);
        EXPECT_EQ(e->status(), c.status);
        EXPECT_EQ(e->message(), c.message);
        EXPECT_EQ(e->server_message(), c.server);
        EXPECT_EQ(e->text(), "HTTPError: " + c.message);
    }
}

TEST_F(HttpClient, ErrorStatusAsResponseWhenAsked) {
    server.push(ChatReply::raw({whole(404, "Not Found", "nothing")}));
    net::Request r = post();
    r.raise_for_status = false;
    const net::Response resp = net::request(r);
    EXPECT_EQ(resp.status, 404);
    EXPECT_EQ(resp.body, "nothing");
}

TEST_F(HttpClient, RefusedConnectionIsAConnectionError) {
    net::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/x";
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::ConnectionError);
    EXPECT_FALSE(e->message().empty());
    EXPECT_EQ(e->text().rfind("ConnectionError: ", 0), 0u);
}

TEST_F(HttpClient, SilentServerIsATimeout) {
    server.push(ChatReply::stall());
    net::Request r = post();
    r.timeout = 300ms;
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::TimeoutError);
    EXPECT_EQ(e->text(), "TimeoutError: 0.3 秒没有回应：检查网络，或稍后再试");
}

TEST_F(HttpClient, ACancelledRequestGivesUpWithoutWaitingForTheServer) {
    // A stop must not wait out the time-out of a server that says nothing,
    // nor its retry.
    server.push(ChatReply::stall());
    server.push(ChatReply::stall());
    std::atomic<bool> stop{false};
    net::Request r = post();
    r.timeout = std::chrono::hours(1);
    r.max_retries = 1;
    r.cancelled = [&stop] { return stop.load(); };
    std::thread stopper([&] {
        EXPECT_TRUE(server.wait_for_requests(1)) << "the request never reached the server";
        stop = true;
    });
    const auto e = failure_of(r);
    stopper.join();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "ConnectionError: 请求已取消");
    EXPECT_EQ(server.requests().size(), 1u) << "a cancelled request is not sent again";
}

TEST_F(HttpClient, AlreadyCancelledRequestOpensNoConnection) {
    // A listener that never accepts: a connection attempt would wait in its queue.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    net::Request r = post();
    r.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/thing";
    r.max_retries = 1;
    r.cancelled = [] { return true; };
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "ConnectionError: 请求已取消");

    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a request cancelled before it began reached the server";
    ::close(fd);
}

TEST_F(HttpClient, StreamHandsOverTheBodyInOrder) {
    std::vector<std::string> pieces = {kChunkedHead};
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        const std::string part = "data: part " + std::to_string(i) + "\n\n";
        pieces.push_back(chunk(part));
        expected += part;
    }
    pieces.push_back("0\r\n\r\n");
    server.push(ChatReply::raw(pieces));

    std::string got;
    const net::Response resp = net::request_stream(post(), [&](std::string_view b) { got.append(b); });
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.header("content-type"), "text/event-stream");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(resp.body, "") << "a streamed body is not kept twice";
}

TEST_F(HttpClient, StreamWithAnErrorStatusGivesTheCallbackNothing) {
    server.push(ChatReply::raw({whole(400, "Bad Request", R"({"error":{"message":"no such model"}})")}));
    bool called = false;
    try {
        net::request_stream(post(), [&](std::string_view) { called = true; });
        FAIL() << "no error";
    } catch (const net::Error& e) {
        EXPECT_EQ(e.kind(), net::Kind::HTTPError);
        EXPECT_EQ(e.message(), "400 no such model");
    }
    EXPECT_FALSE(called);
}

TEST_F(HttpClient, RetriesTransientFailuresOnce) {
    const ChatReply s503 = ChatReply::raw({whole(503, "Service Unavailable", "{}")});
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        int max_retries;
        std::optional<net::Kind> failure;  // nullopt: succeeds
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"503, then fine", {s503, ok()}, 1, std::nullopt, 2},
        {"429, then fine", {ChatReply::raw({whole(429, "Too Many Requests", "{}")}), ok()}, 1, std::nullopt, 2},
        {"503 twice", {s503, s503}, 1, net::Kind::HTTPError, 2},
        {"503 without retries", {s503}, 0, net::Kind::HTTPError, 1},
        {"400 is not transient", {ChatReply::raw({whole(400, "Bad Request", "{}")})}, 1, net::Kind::HTTPError, 1},
        {"closed without a reply, then fine", {ChatReply::raw({}), ok()}, 1, std::nullopt, 2},
        {"silent, then fine", {ChatReply::stall(), ok()}, 1, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        local.set_chat_checks(false);
        for (const auto& r : c.replies) local.push(r);
        net::Request req;
        req.url = local.url("/x");
        req.max_retries = c.max_retries;
        req.timeout = 300ms;
        req.retry_delay = 10ms;
        std::optional<net::Kind> failure;
        try {
            EXPECT_EQ(net::request(req).body, "fine");
        } catch (const net::Error& e) {
            failure = e.kind();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(local.requests().size(), c.requests);
    }
}

TEST_F(HttpClient, NoRetryOnceTheStreamHasStarted) {
    struct Case {
        const char* name;
        ChatReply::End end;
        net::Kind kind;
    };
    for (const Case& c : {Case{"dropped", ChatReply::End::Drop, net::Kind::ConnectionError},
                          Case{"stalled", ChatReply::End::Stall, net::Kind::TimeoutError}}) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        local.set_chat_checks(false);
        local.push(ChatReply::raw({kChunkedHead, chunk("data: first\n\n")}, c.end));
        local.set_default(ok());
        net::Request req;
        req.url = local.url("/x");
        req.max_retries = 1;
        req.timeout = 300ms;
        std::string got;
        try {
            net::request_stream(req, [&](std::string_view b) { got.append(b); });
            ADD_FAILURE() << "no error";
        } catch (const net::Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_EQ(got, "data: first\n\n");
        EXPECT_EQ(local.requests().size(), 1u);
    }
}

TEST_F(HttpClient, CallbackExceptionEndsTheTransferUnchanged) {
    struct Stop : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    server.push(ChatReply::raw({kChunkedHead, chunk("one"), chunk("two"), "0\r\n\r\n"}));
    server.set_default(ok());
    net::Request r = post();
    r.max_retries = 1;
    int calls = 0;
    EXPECT_THROW(net::request_stream(r,
                                     [&](std::string_view) {
                                         ++calls;
                                         throw Stop("enough");
                                     }),
                 Stop);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, SecretsNeverReachTheMessage) {
    server.push(ChatReply::raw(
        {whole(401, "Unauthorized", R"({"error":{"message":"key sk-live-123 is wrong; sk-live-123 again"}})")}));
    net::Request r = post();
    r.secrets = {"sk-live-123", ""};
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "401 key *** is wrong; *** again");
    EXPECT_EQ(e->server_message(), "key *** is wrong; *** again");
}

TEST_F(HttpClient, FollowsRedirectsWhenAsked) {
    server.push(ChatReply::raw({whole(302, "Found", "", "Location: " + server.url("/next") + "\r\n")}));
    server.push(ok("arrived"));
    net::Request r;
    r.url = server.url("/first");
    r.follow_redirects = true;
    EXPECT_EQ(net::request(r).body, "arrived");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/next");
}

}  // namespace
