// Publishing, fetching and owning papers against the real service.

#include <gtest/gtest.h>

#include <regex>

#include "server_process.h"

namespace server_test {
namespace {

// In the raw string `\\frac` keeps both backslashes, which JSON then reads as one. Empty strings,
// an empty option list, zeros and a false are there on purpose of the round trip: dropping or
// defaulting any of them makes the comparison fail.
Json sample_paper() {
    return Json::parse(R"({
      "title": "液压泵章节练习", "total": 10, "used": "0 分 0 秒", "logo": "", "author": "",
      "exam": {"enabled": false},
      "questions": [
        {"type": "choice", "typeName": "选择题", "stem": "求 $\\frac{1}{2}+x^2$ 的导数", "score": 5,
         "options": [{"label": "A", "text": "$2x$"}, {"label": "B", "text": "x"}],
         "answer": "A", "answerMd": "A", "analysis": "由 $(x^n)'=nx^{n-1}$", "img": "", "imgW": 0, "imgH": 0},
        {"type": "judge", "typeName": "判断题", "stem": "液压泵把机械能变为液压能", "score": 5,
         "options": [], "answer": "对", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0}
      ]})");
}

using Papers = ServiceTest;

TEST_P(Papers, PublishedPaperComesBackUnchanged) {
    const Json doc = sample_paper();
    const std::string code = publish(doc);
    // regex_match has to cover the whole code, so a longer one or a stray character fails.
    EXPECT_TRUE(std::regex_match(code, std::regex("[a-z0-9]{8,12}"))) << code;

    const Answer got = get("/api/doc?code=" + code);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body["ok"], true);
    EXPECT_EQ(got.body["doc"], doc);
    // Chinese travels as itself, not as \u escapes.
    EXPECT_NE(got.text.find("液压泵章节练习"), std::string::npos);
    // Codes are compared in lower case; a document object is taken as well
    // as its JSON text.
    const Answer upper = get("/api/doc?code=" + std::string(1, static_cast<char>(std::toupper(code[0]))) + code.substr(1));
    EXPECT_EQ(upper.body["doc"], doc);
    // Here `doc` is sent without dump(), as a nested object.
    const Answer as_object = post("/api/doc", {{"doc", doc}});
    EXPECT_EQ(get("/api/doc?code=" + as_object.body.value("code", "")).body["doc"], doc);
}

TEST_P(Papers, UnknownCodesAndBadPublishesAreRefused) {
    // In turn: well formed but unknown, empty, with a space once decoded, and 15 characters long.
    // All get the same answer, status 200 with `ok` false.
    for (const std::string code : {"zzzzzzzz", "", "a%20b", "toolongcode1234"}) {
        const Answer a = get("/api/doc?code=" + code);
        EXPECT_EQ(a.status, 200) << code;
        EXPECT_EQ(a.body, (Json{{"ok", false}, {"message", "no doc"}})) << code;
    }
    // The first three rows fail on the document: missing, not JSON, and JSON that is an array
    // instead of an object. The last two send "{}", which is accepted elsewhere, so only their
    // code can be the reason.
    const struct {
        Json body;
        int status;
    } bad[] = {
        {{{"author", "x"}}, 400},
        {{{"doc", "not json"}}, 400},
        {{{"doc", "[1, 2]"}}, 400},
        {{{"doc", "{}"}, {"code", "abc"}}, 400},          // too short for a code
        {{{"doc", "{}"}, {"code", "has space"}}, 400},
    };
    for (const auto& c : bad) {
        const Answer a = post("/api/doc", c.body);
        EXPECT_EQ(a.status, c.status) << c.body.dump();
        EXPECT_EQ(a.body["ok"], false) << c.body.dump();
        // Some message is required, but its wording is left open.
        EXPECT_FALSE(a.body.value("message", "").empty()) << c.body.dump();
    }
}

TEST_P(Papers, FirstOwnerKeyWins) {
    const std::string code = publish(sample_paper());
    // An answer without `ok` counts as a refusal.
    const auto claim = [&](const std::string& c, const std::string& key) {
        return post("/api/owner", {{"code", c}, {"key", key}}).body.value("ok", false);
    };
    EXPECT_TRUE(claim(code, "first-key"));
    EXPECT_TRUE(claim(code, "first-key"));
    EXPECT_FALSE(claim(code, "second-key"));
    // A key that is only the beginning of the right one must not match.
    EXPECT_FALSE(claim(code, "first-ke"));
    // Asked again after the refusals, to show that they left the first key in place.
    EXPECT_TRUE(claim(code, "first-key"));
    EXPECT_FALSE(claim("nosuchpaper", "first-key"));
    // Too short to be a key.
    EXPECT_FALSE(claim(publish(sample_paper()), "abc"));
}

TEST_P(Papers, PublishNeverOverwritesAPaperItDoesNotOwn) {
    const Json original = sample_paper();
    // A copy with another title, so a fetch tells which of the two is stored.
    Json changed = original;
    changed["title"] = "改过的标题";

    // A code of the publisher's choice is taken when free.
    const Answer chosen = post("/api/doc", {{"doc", original.dump()}, {"code", "MyPaper1"}});
    ASSERT_EQ(chosen.body["ok"], true) << chosen.text;
    // The code was sent as "MyPaper1" and comes back in lower case, the form used from here on.
    EXPECT_EQ(chosen.body["code"], "mypaper1");

    // Unclaimed, nobody may replace it; claimed, only with the owner key.
    const auto republish = [&](const std::string& key) {
        Json body{{"doc", changed.dump()}, {"code", "mypaper1"}};
        // Without a key the field is left out altogether, not sent empty.
        if (!key.empty()) body["key"] = key;
        return post("/api/doc", body);
    };
    // This has to run before the claim below, while the paper has no owner.
    EXPECT_EQ(republish("").body["ok"], false);
    ASSERT_EQ(post("/api/owner", {{"code", "mypaper1"}, {"key", "owner-key"}}).body["ok"], true);
    const Answer taken = republish("someone-else");
    EXPECT_EQ(taken.body["ok"], false);
    EXPECT_FALSE(taken.body.value("message", "").empty());
    // A refusal alone is not enough: the stored paper must still be the first one.
    EXPECT_EQ(get("/api/doc?code=mypaper1").body["doc"], original);

    EXPECT_EQ(republish("owner-key").body["ok"], true);
    EXPECT_EQ(get("/api/doc?code=mypaper1").body["doc"], changed);
}

TEST_P(Papers, ShortLinkOnlyWithAPublicUrl) {
    const Answer plain = post("/api/doc", {{"doc", "{}"}});
    EXPECT_EQ(plain.body["ok"], true);
    // The field is absent, not empty, when the service has no public address.
    EXPECT_FALSE(plain.body.contains("short")) << plain.text;

    restart({"--public-url", "https://quiz.example.com/"});
    const Answer linked = post("/api/doc", {{"doc", "{}"}});
    EXPECT_EQ(linked.body.value("short", ""), "https://quiz.example.com/s/" + linked.body.value("code", ""));
    // The paper published before the restart is still there.
    EXPECT_EQ(get("/api/doc?code=" + plain.body.value("code", "")).body["ok"], true);
}

// Runs every test above once for each entry of backends(), with the entry's name in the test name.
INSTANTIATE_TEST_SUITE_P(Storage, Papers, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
