/*
 * Checks net::request and net::request_stream over real loopback sockets against a fake server
 * that plays back scripted replies. A test first pushes raw HTTP bytes, stalls or dropped
 * connections, then sends a request and compares the response or net::Error, and often also what
 * the server recorded. Replies must be pushed before the request that uses them, and in the order
 * they are to be served. The number of recorded requests is the evidence for retries, redirects
 * and cancellation, since the returned result alone cannot show how often the client asked.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <functional>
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

// Builds a complete reply. Content-Length counts bytes, not characters, so "héllo" is announced as
// 6. Each line in extra_headers must bring its own CRLF, because the blank line that ends the
// headers follows directly.
std::string whole(int status, const std::string& reason, const std::string& body,
                  const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

// Frames data as one HTTP chunk: its size in hex, CRLF, the data, CRLF. The 13 bytes of "data:
// first\n\n" go out under the size "d". Empty data would produce the "0" chunk that ends a body,
// so pass only non-empty pieces.
std::string chunk(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// Headers only, blank line included: the chunks come as further pieces, and a test must add
// "0\r\n\r\n" itself if the body is to end properly.
const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

ChatReply ok(const std::string& body = "fine") { return ChatReply::raw({whole(200, "OK", body)}); }

// GoogleTest builds a new fixture for every test, so queued replies and recorded requests do not
// carry over from one test to the next.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override { server.set_chat_checks(false); }

    // The body holds a non-ASCII character, so a test that compares it also covers UTF-8 bytes
    // passing through unchanged.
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
        // Only net::Error is turned into a value. Any other exception passes through and fails the
        // test, so a wrong exception type cannot be mistaken for an expected failure.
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
    // Both lookups use a different case from the one the server sent, since HTTP header names are
    // case-insensitive.
    EXPECT_EQ(resp.header("x-thing"), "a b");
    EXPECT_EQ(resp.header("SET-COOKIE"), "k=v");
    EXPECT_EQ(resp.header("missing"), "");

    const auto reqs = server.requests();
    // ASSERT, not EXPECT: indexing reqs[0] below is valid only if a request was recorded.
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
    // Neither method nor body is set, so this pins the defaults of net::Request.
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
    // The body may carry its text as error.message, as a plain string in error, or as a top-level
    // message; the status is put in front, as in "401 Invalid token". HTML, or an error object
    // without a message, falls back to the reason phrase, as in "502 Bad Gateway".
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
    // With this off, a 404 is an ordinary result whose body the caller can read, instead of an
    // exception.
    r.raise_for_status = false;
    const net::Response resp = net::request(r);
    EXPECT_EQ(resp.status, 404);
    EXPECT_EQ(resp.body, "nothing");
}

TEST_F(HttpClient, RefusedConnectionIsAConnectionError) {
    net::Request r;
    // Nothing listens on this port, so the loopback connection is refused at once and no time-out
    // is involved.
    r.url = "http://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/x";
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::ConnectionError);
    EXPECT_FALSE(e->message().empty());
    // rfind with start 0 can match only at the beginning, which makes this a prefix check. The
    // rest of the message is left open.
    EXPECT_EQ(e->text().rfind("ConnectionError: ", 0), 0u);
}

TEST_F(HttpClient, SilentServerIsATimeout) {
    server.push(ChatReply::stall());
    net::Request r = post();
    // The limit reappears in the text below: 300 ms is shown as 0.3 seconds.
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
    // This second reply is there for a retry that must not come; the request count at the end
    // shows that it was not fetched.
    server.push(ChatReply::stall());
    std::atomic<bool> stop{false};
    net::Request r = post();
    // An hour rules out the time-out as the reason for returning: only the cancellation can end
    // the wait while the test runs.
    r.timeout = std::chrono::hours(1);
    r.max_retries = 1;
    r.cancelled = [&stop] { return stop.load(); };
    std::thread stopper([&] {
        // Stopping only after the server has the request makes this a cancellation in mid-wait.
        // Set earlier, the flag could stop the request before it connects, which is the case of
        // the next test.
        EXPECT_TRUE(server.wait_for_requests(1)) << "the request never reached the server";
        stop = true;
    });
    const auto e = failure_of(r);
    // Join before the ASSERT: a failing ASSERT returns from the test, and destroying a thread that
    // is still joinable ends the whole process.
    stopper.join();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "ConnectionError: 请求已取消");
    EXPECT_EQ(server.requests().size(), 1u) << "a cancelled request is not sent again";
}

TEST_F(HttpClient, AlreadyCancelledRequestOpensNoConnection) {
    // A listener that never accepts: a connection attempt would wait in its queue.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays 0, so the kernel picks a free one at bind; getsockname reads it back below,
    // in network byte order, hence the ntohs.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    net::Request r = post();
    r.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/thing";
    // A retry is allowed, so the check also covers a second attempt made after the first was
    // cancelled.
    r.max_retries = 1;
    r.cancelled = [] { return true; };
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "ConnectionError: 请求已取消");

    pollfd p{fd, POLLIN, 0};
    // A listening socket becomes readable when a connection is waiting to be accepted. A result of
    // 0 means that 200 ms passed without one; 1 would mean the client had connected.
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "a request cancelled before it began reached the server";
    ::close(fd);
}

TEST_F(HttpClient, StreamHandsOverTheBodyInOrder) {
    std::vector<std::string> pieces = {kChunkedHead};
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        // Each part is 14 bytes long, so its chunk is framed with the size "e". None of that
        // framing may show up in what the callback receives.
        const std::string part = "data: part " + std::to_string(i) + "\n\n";
        pieces.push_back(chunk(part));
        expected += part;
    }
    pieces.push_back("0\r\n\r\n");
    server.push(ChatReply::raw(pieces));

    std::string got;
    // The pieces are joined before comparing, so the test fixes the order and content of the bytes
    // but not how they are cut into callback calls.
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
        // FAIL returns from the test at once, so the checks after the block are reached only
        // through the catch.
        FAIL() << "no error";
    } catch (const net::Error& e) {
        EXPECT_EQ(e.kind(), net::Kind::HTTPError);
        EXPECT_EQ(e.message(), "400 no such model");
    }
    EXPECT_FALSE(called);
}

TEST_F(HttpClient, RetriesTransientFailuresOnce) {
    const ChatReply s503 = ChatReply::raw({whole(503, "Service Unavailable", "{}")});
    // The requests field counts the first attempt too: one retry after a 503 makes 2. max_retries
    // is thus the number of extra attempts, and 0 means the request is sent once.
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
        // A server of its own for each case keeps the request count exact and stops an unused
        // reply from being served to the next case.
        FakeChatServer local;
        local.set_chat_checks(false);
        for (const auto& r : c.replies) local.push(r);
        net::Request req;
        req.url = local.url("/x");
        req.max_retries = c.max_retries;
        // Short enough for the silent case to run out quickly and move on to its retry.
        req.timeout = 300ms;
        req.retry_delay = 10ms;
        // Stays nullopt on success, so a single comparison below covers both the cases that
        // succeed and those that fail.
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
        // The terminating "0" chunk is left out, so the client can tell that the body is
        // incomplete. After the first piece the server either closes the connection or goes
        // silent, and the two must be reported as different kinds.
        local.push(ChatReply::raw({kChunkedHead, chunk("data: first\n\n")}, c.end));
        // A forbidden retry would find a good reply here and succeed, so it would show up as a
        // missing error, extra text in got and a second request.
        local.set_default(ok());
        net::Request req;
        req.url = local.url("/x");
        req.max_retries = 1;
        req.timeout = 300ms;
        std::string got;
        try {
            net::request_stream(req, [&](std::string_view b) { got.append(b); });
            // ADD_FAILURE, unlike FAIL, does not return, so the other case still runs.
            ADD_FAILURE() << "no error";
        } catch (const net::Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_EQ(got, "data: first\n\n");
        EXPECT_EQ(local.requests().size(), 1u);
    }
}

TEST_F(HttpClient, CallbackExceptionEndsTheTransferUnchanged) {
    // Not derived from net::Error, so the test can tell whether the callback's own exception type
    // comes out or a network error put in its place.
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
    // The second chunk must not be delivered after the throw, and the retry allowed above must not
    // be used: the caller ended the transfer, it did not fail in transit.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, SecretsNeverReachTheMessage) {
    // The key occurs twice in one message, so replacing just the first occurrence would not pass.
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
    // The target is an absolute address on the same server, so the second request takes the next
    // reply pushed.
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

TEST_F(HttpClient, TheKeyNeverLeavesInWhatTheServerSaid) {
    const std::string key = "sk-live-4711";
    struct Case {
        const char* name;
        // A function rather than a ready reply, because the redirect cases need the running
        // server's address and port in their Location header.
        std::function<ChatReply(FakeChatServer&)> reply;
        bool follow;
    };
    const std::vector<Case> cases = {
        {"in the status line", [&](FakeChatServer&) { return ChatReply::raw({whole(401, "Invalid key " + key, "<html>no</html>")}); },
         false},
        {"in a header",
         [&](FakeChatServer&) { return ChatReply::raw({whole(200, "OK", "fine", "X-Echo: Bearer " + key + "\r\n")}); },
         false},
        {"in the body", [&](FakeChatServer&) { return ChatReply::raw({whole(200, "OK", "your key: " + key)}); }, false},
        {"in the body of an error",
         [&](FakeChatServer&) { return ChatReply::raw({whole(403, "Forbidden", R"({"error":")" + key + R"( has no access"})")}); },
         false},
        {"in a redirect not followed",
         [&](FakeChatServer& s) {
             return ChatReply::raw({whole(302, "Found", "", "Location: " + s.url("/next?key=" + key) + "\r\n")});
         },
         false},
        {"in a redirect to another scheme",
         [&](FakeChatServer& s) {
             // Following is switched on in this case, yet the change from http to https must stop
             // the redirect. The address that gets reported contains the key as well.
             return ChatReply::raw(
                 {whole(302, "Found", "", "Location: https://127.0.0.1:" + std::to_string(s.port()) + "/?key=" + key + "\r\n")});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(c.reply(server));
        net::Request r = post();
        r.secrets = {key};
        r.follow_redirects = c.follow;
        r.timeout = 5s;
        // Every text that comes out: the error, or the whole response.
        std::string out;
        // Some cases end in a response and others in an error. Collecting either into one string
        // lets the same two checks cover headers, body and error text.
        try {
            const net::Response resp = net::request(r);
            for (const auto& [name, value] : resp.headers) out += name + ": " + value + "\n";
            out += resp.body;
        } catch (const net::Error& e) {
            out = e.text() + "\n" + e.server_message();
        }
        EXPECT_EQ(out.find(key), std::string::npos) << out;
        // Absence of the key alone would also hold if the text had been dropped altogether; the
        // mask shows that the surrounding text was kept.
        EXPECT_NE(out.find("***"), std::string::npos) << "what held the key is still there: " << out;
    }
}

TEST_F(HttpClient, RedirectsKeepThePostAndTheScheme) {
    struct Case {
        int status;
        const char* reason;
    };
    // Many HTTP clients turn a POST into a GET on 301 or 302. Here method and body must survive
    // all four codes, so that an API call is repeated in full at the new address.
    for (const Case& c : {Case{301, "Moved Permanently"}, Case{302, "Found"}, Case{307, "Temporary Redirect"},
                          Case{308, "Permanent Redirect"}}) {
        SCOPED_TRACE(c.status);
        FakeChatServer local;
        local.set_chat_checks(false);
        // A relative target, to be resolved against the host and port of the first request.
        local.push(ChatReply::raw({whole(c.status, c.reason, "", "Location: /v2/thing\r\n")}));
        local.push(ok("arrived"));
        net::Request r = post();
        r.url = local.url("/v1/thing");
        r.follow_redirects = true;
        EXPECT_EQ(net::request(r).body, "arrived");
        const auto reqs = local.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[1].path, "/v2/thing");
        EXPECT_EQ(reqs[1].method, "POST");
        EXPECT_EQ(reqs[1].body, R"({"q":"题"})");
    }

    // Plain http is never left for another scheme; the user is told where the service went.
    const std::string elsewhere = "https://127.0.0.1:" + std::to_string(server.port()) + "/v1/thing";
    server.push(ChatReply::raw({whole(301, "Moved Permanently", "", "Location: " + elsewhere + "\r\n")}));
    net::Request r = post();
    r.follow_redirects = true;
    r.timeout = 2s;
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "ConnectionError: 服务把请求转到了另一个地址（" + elsewhere + "），没有跟过去：要用这个地址就把它填进设置");
    // A single request shows that the client stopped at the redirect instead of trying the other
    // address.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClient, CompressedBodiesArriveDecoded) {
    // The long run of one letter compresses well, so the decoded text is far longer than the
    // Content-Length, which counts compressed bytes.
    const std::string text = "data: 答案：B\n\n" + std::string(2000, 'x');
    const std::string zipped = test_support::gzip(text);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n";
    // A whole body, and a streamed one in two chunks.
    server.push(ChatReply::raw({head + "Content-Length: " + std::to_string(zipped.size()) + "\r\nConnection: close\r\n\r\n" + zipped}));
    // The cut falls in the middle of the gzip data, so neither chunk can be decoded alone: the
    // decoder has to keep its state from one chunk to the next.
    server.push(ChatReply::raw({head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                                chunk(zipped.substr(0, zipped.size() / 2)), chunk(zipped.substr(zipped.size() / 2)), "0\r\n\r\n"}));
    EXPECT_EQ(net::request(post()).body, text);
    std::string got;
    net::request_stream(post(), [&](std::string_view b) { got.append(b); });
    EXPECT_EQ(got, text);
    EXPECT_NE(server.requests()[0].header("accept-encoding").find("gzip"), std::string::npos);

    // The header promises gzip but the bytes are plain text. This has to surface as a bad response
    // rather than hand undecoded bytes to the caller.
    server.push(ChatReply::raw({whole(200, "OK", "not gzip at all", "Content-Encoding: gzip\r\n")}));
    const auto e = failure_of(post());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::BadResponseError);
}

TEST_F(HttpClient, RetriesWaitWhatTheServerAsksOrAGrowingPause) {
    auto status = [](int code, const std::string& retry_after = "") {
        return ChatReply::raw(
            {whole(code, "Busy", "{}", retry_after.empty() ? "" : "Retry-After: " + retry_after + "\r\n")});
    };
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        std::vector<long long> pauses;  // milliseconds, in order
        size_t requests;
        bool ok;
    };
    // With a base delay of 100 ms, the pauses are 100 and then 200. Retry-After: 3 raises the
    // pause to 3000, while 0 or a past date leaves it at 100, so the server can lengthen the pause
    // but not shorten it. A wait of 120 s exceeds the 90 s time-out, so the client gives up after
    // one request without pausing.
    const std::vector<Case> cases = {
        {"503 each time: the pause doubles", {status(503), status(503), status(503)}, {100, 200}, 3, false},
        {"429 asking for 3 s", {status(429, "3"), ok()}, {3000}, 2, true},
        {"asking for less than the pause", {status(503, "0"), ok()}, {100}, 2, true},
        {"a date already past", {status(503, "Wed, 21 Oct 2015 07:28:00 GMT"), ok()}, {100}, 2, true},
        // Longer than the time-out the caller would wait for a silent server.
        {"asking for 120 s", {status(503, "120"), ok()}, {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        local.set_chat_checks(false);
        for (const auto& r : c.replies) local.push(r);
        std::vector<long long> pauses;
        net::Request req;
        req.url = local.url("/x");
        req.max_retries = 2;
        req.retry_delay = 100ms;
        req.timeout = 90s;
        // Notes the length and returns at once, so the pauses can be compared exactly without
        // measuring time.
        req.pause = [&](std::chrono::milliseconds ms) { pauses.push_back(ms.count()); };
        bool ok = true;
        try {
            net::request(req);
        } catch (const net::Error& e) {
            ok = false;
            EXPECT_EQ(e.kind(), net::Kind::HTTPError);
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(pauses, c.pauses);
        EXPECT_EQ(local.requests().size(), c.requests);
    }
}

TEST_F(HttpClient, OneDeadlineForTheWholeRequest) {
    // A silent server is not waited for again and again.
    server.push(ChatReply::stall());
    // If the client tried again after the deadline it would get this good reply, and the expected
    // error would be missing.
    server.set_default(ok());
    net::Request r = post();
    // With an hour here and 300 ms below, only the deadline can end the wait.
    r.timeout = 1h;
    r.max_retries = 3;
    r.retry_delay = 1ms;
    // A fixed point in time, set before the call, so slightly less than 300 ms is left when the
    // request starts; the message must still say 0.3.
    r.deadline = std::chrono::steady_clock::now() + 300ms;
    const auto e = failure_of(r);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "TimeoutError: 0.3 秒没有回应：检查网络，或稍后再试");
    EXPECT_EQ(server.requests().size(), 1u);

    // Quick failures are still retried before it, and a body that has begun
    // may run past it.
    FakeChatServer local;
    // A separate server, so the final count of 2 covers just the 503 and its retry.
    local.set_chat_checks(false);
    local.push(ChatReply::raw({whole(503, "Busy", "{}")}));
    std::vector<std::string> pieces = {kChunkedHead};
    std::string expected;
    // 500 pieces 3 ms apart: the body runs 1.5 s, well past the deadline,
    // which leaves the retry room even on a slow (sanitized) build.
    for (int i = 0; i < 500; ++i) {
        pieces.push_back(chunk("part " + std::to_string(i) + "\n"));
        expected += "part " + std::to_string(i) + "\n";
    }
    pieces.push_back("0\r\n\r\n");
    local.push(ChatReply::raw(pieces));
    net::Request slow;
    slow.url = local.url("/x");
    slow.max_retries = 1;
    slow.retry_delay = 1ms;
    // The deadline must leave room for the 503, the 1 ms pause and the start of the second reply,
    // yet pass well before the 1.5 s body ends. Changing the number of pieces or this limit has to
    // keep both true.
    slow.deadline = std::chrono::steady_clock::now() + 700ms;
    std::string got;
    net::request_stream(slow, [&](std::string_view b) { got.append(b); });
    // Comparing the full text shows that the body was not cut off when the deadline passed halfway
    // through.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(local.requests().size(), 2u);
}

}  // namespace
