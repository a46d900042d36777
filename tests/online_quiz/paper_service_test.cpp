/*
 * Tests the client calls fetch, share and claim_owner against a fake service inside the test,
 * which can be told what to reply. A test stores a paper or queues a reply, makes the call, and
 * then checks the result, the net::Error or the request that arrived. This reaches replies that a
 * working service would hardly give, such as gateway pages, broken documents and silence. After
 * each test the fixture also checks that the fake service has noted no violations.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "fake_chat_server.h"
#include "fake_paper_service.h"
#include "net/error.h"
#include "online_quiz/paper_service.h"

using test_support::FakePaperService;
using test_support::ServiceReply;

namespace {

using namespace std::chrono_literals;

// Shared by the tables for fetch and share, which must report a reply that is not JSON in the same
// words.
const char kNotJson[] = "服务器返回的不是 JSON（可能被网关拦了）";

const Json kDoc = Json::parse(R"({"title": "二次函数小测", "total": 2.0, "used": "0 分 0 秒", "logo": "",
    "author": "", "exam": {"enabled": false}, "questions": [{"type": "choice", "typeName": "选择题",
    "stem": "$y=x^2$ 的顶点是？", "score": 2.0, "options": [{"label": "A", "text": "$(0,0)$"},
    {"label": "B", "text": "$(1,1)$"}], "answer": "A", "answerMd": "A", "analysis": "“配方”即得",
    "img": "", "imgW": 0, "imgH": 0}]})");

// The failure `fn` throws; nullopt when it returns.
std::optional<net::Error> failure_of(const std::function<void()>& fn) {
    // Catches net::Error alone; an exception of another type escapes and fails the test.
    try {
        fn();
    } catch (const net::Error& e) {
        return e;
    }
    return std::nullopt;
}

class PaperService : public ::testing::Test {
protected:
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry, so it is never called on an empty list.
    void TearDown() override { EXPECT_TRUE(service.violations().empty()) << service.violations().front(); }

    // GoogleTest makes a new fixture object for each test, so queued replies, stored papers and
    // recorded requests do not carry over.
    FakePaperService service;
};

}  // namespace

TEST_F(PaperService, FetchTakesTheDocumentAsObjectOrAsItsJsonText) {
    service.put_paper("abc12x", json::dump_line(kDoc));
    EXPECT_EQ(online_quiz::fetch(service.base(), "abc12x"), kDoc);

    // This queued reply holds the document as an object, while the stored paper above was given as
    // text; both must give the same result.
    service.push(ServiceReply::json(Json{{"ok", true}, {"doc", kDoc}}));
    EXPECT_EQ(online_quiz::fetch(service.base(), "abc12x"), kDoc);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/doc");
    // The fake service has already split and decoded the query, so this compares the plain code.
    EXPECT_EQ(requests[0].query.find("code")->second, "abc12x");
    EXPECT_EQ(requests[0].header("User-Agent"), "SolvaraPC/1.0 (+" + service.base() + ")");
}

TEST_F(PaperService, FetchFailuresSayWhatWentWrong) {
    struct Case {
        ServiceReply reply;
        net::Kind kind;
        std::string message;  // the start of it
    };
    // Three groups are easy to break. "ok" must be the boolean true, so the text "true" is a
    // refusal. A document given as text is unwrapped once, so "\"{}\"" ends as a string and is
    // rejected. The HTTP status goes before the body, so 503 and 302 fail even with a good
    // document. The broken text {"title": has ten characters with its last space, which puts the
    // error at column 11.
    const Case cases[] = {
        {ServiceReply::text(200, "text/html", "<html><body>请先登录</body></html>"), net::Kind::BadResponseError,
         kNotJson},
        {ServiceReply::text(200, "application/json", ""), net::Kind::BadResponseError, kNotJson},
        {ServiceReply::json(Json{{"ok", false}}), net::Kind::APIError, "链接不存在或已过期"},
        {ServiceReply::json(Json{{"ok", false}, {"message", "no doc"}}), net::Kind::APIError, "链接不存在或已过期"},
        {ServiceReply::json(Json{{"ok", "true"}, {"doc", kDoc}}), net::Kind::APIError, "链接不存在或已过期"},
        {ServiceReply::json(Json::array({1})), net::Kind::APIError, "链接不存在或已过期"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", Json::array({1})}}), net::Kind::BadResponseError,
         "试卷数据格式不对"},
        {ServiceReply::json(Json{{"ok", true}}), net::Kind::BadResponseError, "试卷数据格式不对"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", "[1]"}}), net::Kind::BadResponseError, "试卷数据格式不对"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", "\"{}\""}}), net::Kind::BadResponseError,
         "试卷数据格式不对"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", "{\"title\": "}}), net::Kind::BadResponseError,
         "parse error at line 1, column 11"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", std::string(600, '[') + std::string(600, ']')}}),
         net::Kind::BadResponseError, "nesting deeper than 512 levels"},
        {ServiceReply::text(404, "text/html", "<h1>Not Found</h1>"), net::Kind::HTTPError, "404"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", kDoc}}, 503), net::Kind::HTTPError, "503"},
        {ServiceReply::json(Json{{"ok", true}, {"doc", kDoc}}, 302), net::Kind::HTTPError, "302"},
    };
    for (const auto& c : cases) {
        // Each round queues one reply and makes one call that uses it up, so a row cannot receive
        // the reply of another.
        service.push(c.reply);
        const auto e = failure_of([&] { online_quiz::fetch(service.base(), "abc12x"); });
        ASSERT_TRUE(e) << c.reply.body;
        EXPECT_EQ(e->kind(), c.kind) << c.reply.body << ": " << e->text();
        // rfind with position 0 tests for a prefix; what follows it, such as further detail from
        // the parser, is left open.
        EXPECT_EQ(e->message().rfind(c.message, 0), 0u) << c.reply.body << ": " << e->text();
    }
}

TEST_F(PaperService, FetchKeepsTheCodeOneQueryValueAndMendsBrokenBytes) {
    service.put_paper("a&b=c d", R"({"title": "t\u00e9", "note": ")" "\xff" R"("})");
    const Json doc = online_quiz::fetch(service.base(), "a&b=c d");
    EXPECT_EQ(doc["title"], "té");
    EXPECT_EQ(doc["note"], "\xEF\xBF\xBD");  // U+FFFD
}

TEST_F(PaperService, NetworkFailuresAndTheTimeLimit) {
    const auto refused = failure_of(
        [] { online_quiz::fetch("http://127.0.0.1:" + std::to_string(test_support::unused_port()), "abc12x"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), net::Kind::ConnectionError);

    // The service stays silent for far longer than the 300 ms limit, so only the limit can end the
    // call.
    service.push(ServiceReply::silent(10s));
    const auto slow = failure_of([&] { online_quiz::fetch(service.base(), "abc12x", 300ms); });
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->kind(), net::Kind::TimeoutError);

    service.push(ServiceReply::silent(10s));
    // The limit of 30 s is out of reach here; the callback asks to stop at once. That is reported
    // as ConnectionError, which keeps it apart from a timeout.
    const auto stopped = failure_of([&] { online_quiz::fetch(service.base(), "abc12x", 30s, [] { return true; }); });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->kind(), net::Kind::ConnectionError);
}

TEST_F(PaperService, ShareSendsTheDocumentAsTextAndReturnsItsLink) {
    const std::string link = online_quiz::share(service.base(), kDoc, "PC-desk");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Refers into the local list taken above, so it stays valid while later calls add requests to
    // the service.
    const auto& req = requests[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/doc");
    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(req.header("User-Agent"), "SolvaraPC/1.0 (+" + service.base() + ")");
    EXPECT_EQ(req.json["author"], "PC-desk");
    EXPECT_EQ(req.json["code"], "");
    // The document travels as a string inside the JSON body, so it has to be parsed a second time
    // before it can be compared.
    EXPECT_EQ(Json::parse(req.json["doc"].get<std::string>()), kDoc);
    // Chinese goes as itself, in the document text too.
    EXPECT_NE(req.body.find("二次函数小测"), std::string::npos);
    EXPECT_EQ(req.body.find("\\u"), std::string::npos);

    // Must hold before the next line cuts the code out: the + 3 there skips exactly "/s/".
    ASSERT_EQ(link.rfind(service.base() + "/s/", 0), 0u) << link;
    const std::string code = link.substr(service.base().size() + 3);
    EXPECT_EQ(online_quiz::fetch(service.base(), code), kDoc);

    // The link is built from the code in the reply, put in lower case: "AbC12x" becomes "abc12x".
    service.push(ServiceReply::json(Json{{"ok", true}, {"code", "AbC12x"}}));
    EXPECT_EQ(online_quiz::share(service.base(), kDoc), service.base() + "/s/abc12x");

    // From here on the service supplies a short link, which is returned as it is in place of one
    // built from the base address.
    service.set_short_prefix("https://s.example/");
    const std::string short_link = online_quiz::share(service.base(), kDoc, "", "mycode01");
    EXPECT_EQ(short_link, "https://s.example/mycode01");
    // A code chosen by the caller is sent along; without one the field was the empty string, as
    // checked above.
    EXPECT_EQ(service.requests().back().json["code"], "mycode01");
}

TEST_F(PaperService, ShareFailures) {
    struct Case {
        ServiceReply reply;
        net::Kind kind;
        std::string message;
    };
    // A missing or empty message falls back to a fixed text. The codes "../x" and a whole link are
    // rejected because the code becomes part of a link. For an HTTP failure the status comes first
    // and the service's own message after it.
    const Case cases[] = {
        {ServiceReply::json(Json{{"ok", false}, {"message", "试卷太大"}}), net::Kind::APIError, "试卷太大"},
        {ServiceReply::json(Json{{"ok", false}, {"message", ""}}), net::Kind::APIError, "上传失败"},
        {ServiceReply::json(Json{{"ok", false}}), net::Kind::APIError, "上传失败"},
        {ServiceReply::text(200, "text/html", "<html>网关</html>"), net::Kind::BadResponseError, kNotJson},
        // Accepted without a code or link: there is nothing to hand out.
        {ServiceReply::json(Json{{"ok", true}}), net::Kind::BadResponseError, "服务器没有给出试卷码"},
        {ServiceReply::json(Json{{"ok", true}, {"code", "../x"}}), net::Kind::BadResponseError,
         "服务器没有给出试卷码"},
        {ServiceReply::json(Json{{"ok", true}, {"code", "https://x.example/s/abcde"}}), net::Kind::BadResponseError,
         "服务器没有给出试卷码"},
        {ServiceReply::json(Json{{"ok", false}, {"message", "too large"}}, 413), net::Kind::HTTPError,
         "413 too large"},
    };
    for (const auto& c : cases) {
        service.push(c.reply);
        const auto e = failure_of([&] { online_quiz::share(service.base(), kDoc); });
        ASSERT_TRUE(e) << c.reply.body;
        EXPECT_EQ(e->kind(), c.kind) << c.reply.body << ": " << e->text();
        // The full message is compared here, not only its start as in the fetch table.
        EXPECT_EQ(e->message(), c.message) << c.reply.body;
    }
}

TEST_F(PaperService, TheFirstOwnerKeyClaimedWins) {
    service.put_paper("abc12x", json::dump_line(kDoc));
    EXPECT_TRUE(online_quiz::claim_owner(service.base(), "abc12x", "key-one"));
    EXPECT_TRUE(online_quiz::claim_owner(service.base(), "abc12x", "key-one"));
    EXPECT_FALSE(online_quiz::claim_owner(service.base(), "abc12x", "key-two"));
    EXPECT_FALSE(online_quiz::claim_owner(service.base(), "nosuch1", "key-one"));
    // Asks the service directly: the refused claim must not have replaced the first key.
    EXPECT_EQ(service.owner("abc12x"), "key-one");
    // A copy, so that it stays usable after this statement even if requests() returns a temporary
    // list.
    const auto req = service.requests().front();
    EXPECT_EQ(req.json, (Json{{"code", "abc12x"}, {"key", "key-one"}}));
    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");

    // A failure is thrown, and the key never shows in its text.
    service.push(ServiceReply::json(Json{{"message", "bad key key-three"}}, 500));
    const auto e = failure_of([&] { online_quiz::claim_owner(service.base(), "abc12x", "key-three"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::HTTPError);
    EXPECT_EQ(e->text().find("key-three"), std::string::npos) << e->text();
    service.push(ServiceReply::text(200, "text/html", "<html></html>"));
    // A page that is not JSON throws as well. It must not come back as false, the result that a
    // refused claim gives above.
    EXPECT_TRUE(failure_of([&] { online_quiz::claim_owner(service.base(), "abc12x", "key-one"); }));
}
