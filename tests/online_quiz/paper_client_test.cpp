// The paper client against the real companion service, run as a process.

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/error.h"
#include "online_quiz/answer_check.h"
#include "online_quiz/dashboard.h"
#include "online_quiz/online_question.h"
#include "online_quiz/online_quiz.h"
#include "online_quiz/paper_service.h"
#include "server_process.h"

namespace {

using server_test::ServiceTest;

// One question of each of four types, with scores that add up to the total of 9. In the raw string
// \\frac is a JSON escape and reads as one backslash. The judge question has no answer of its own,
// only the mark in its stem, and the last question has an answerMd that differs from its answer;
// the first test relies on both.
const Json kPaper = Json::parse(R"({"title": "函数与导数 · 单元测验", "total": 9.0, "used": "0 分 0 秒", "logo": "",
  "author": "", "exam": {"enabled": false}, "questions": [
  {"type": "choice", "typeName": "选择题", "stem": "设 $f(x)=\\frac{1}{2}x^2$，则 $f'(1)$ 等于？", "score": 3.0,
   "options": [{"label": "A", "text": "$\\frac{1}{2}$"}, {"label": "B", "text": "$1$"}, {"label": "C", "text": "$2$"}],
   "answer": "B", "answerMd": "B", "analysis": "$f'(x)=x$，代入 “1” 即得。", "img": "", "imgW": 0, "imgH": 0},
  {"type": "judge", "typeName": "判断题", "stem": "$e^{i\\pi}+1=0$ 成立。（对）", "score": 2.0, "options": [],
   "answer": "", "answerMd": "", "analysis": "", "img": "", "imgW": 0, "imgH": 0},
  {"type": "blank", "typeName": "填空题", "stem": "$\\int_0^1 x\\,dx$ = ____", "score": 2.0, "options": [],
   "answer": "1/2", "answerMd": "", "analysis": "面积 <b>½</b>", "img": "", "imgW": 0, "imgH": 0},
  {"type": "short", "typeName": "计算题", "stem": "求 $\\lim_{x\\to0}\\frac{\\sin x}{x}$", "score": 2.0,
   "options": [], "answer": "1", "answerMd": "**1**", "analysis": "重要极限", "img": "", "imgW": 0, "imgH": 0}]})");

// Gives back a copy of the net::Error that fn throws, or nullopt when it returns. Other exceptions
// pass through and fail the test by themselves.
std::optional<net::Error> failure_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const net::Error& e) {
        return e;
    }
    return std::nullopt;
}

// The tests on this fixture run once for each value of server_test::backends(), so what they
// expect must hold for each storage alike.
class PaperClient : public ServiceTest {
protected:
    // Asks process_ on each call. A test that ends the service takes a copy of the address
    // beforehand.
    std::string base() const { return process_->base(); }

    // The code of a published paper, out of its public link.
    std::string shared(const Json& doc) {
        const std::string link = online_quiz::share(base(), doc, "PC-测试机");
        return online_quiz::code_from(QString::fromStdString(link)).toStdString();
    }
};

}  // namespace

TEST_P(PaperClient, PublishedPaperComesBackAndReadsAsItsQuestions) {
    const std::string link = online_quiz::share(base(), kPaper, "PC-测试机");
    // Without a public address the service gives no short link.
    const std::string code = online_quiz::code_from(QString::fromStdString(link)).toStdString();
    // Compares the whole link, so a code_from that cut off or added a character would show here.
    // The ASSERT matters because the rest of the test fetches by this code.
    ASSERT_EQ(link, base() + "/s/" + code);

    const Json doc = online_quiz::fetch(base(), code);
    // Equality of the whole document: formulas, Chinese quotes, markup and empty fields must
    // survive storage unchanged.
    EXPECT_EQ(doc, kPaper);
    const auto qs = online_quiz::normalize(doc);
    ASSERT_EQ(qs.size(), 4u);
    EXPECT_EQ(qs[0].stem, "设 $f(x)=\\frac{1}{2}x^2$，则 $f'(1)$ 等于？");
    // at() throws if options are missing, where an index would read past the end.
    EXPECT_EQ(qs[0].options.at(2).text, "$2$");
    EXPECT_EQ(online_quiz::correct_key(qs[0]), "B");
    // The empty answer was filled from the "（对）" in the stem as "正确"; correct_key below then
    // reduces it to "对", the form used for comparing.
    EXPECT_EQ(qs[1].answer, "正确");
    EXPECT_EQ(online_quiz::correct_key(qs[1]), "对");
    // "1/2" and "0.5" are different texts but the same number.
    EXPECT_TRUE(online_quiz::same_answer(qs[2].answer, "0.5"));
    EXPECT_EQ(qs[3].type_name, "计算题");
    // Shows that answerMd, "**1**", was taken in place of the plain answer "1".
    EXPECT_EQ(online_quiz::answer_text(qs[3]), "答案：**1**\n解析：重要极限");

    // Behind a public address the link is the service's own short one.
    restart({"--public-url", "https://quiz.example.com"});
    // Requests still go to the local address; only the returned link carries the public one, which
    // the test never contacts.
    const std::string short_link = online_quiz::share(base(), kPaper);
    const std::string short_code = online_quiz::code_from(QString::fromStdString(short_link)).toStdString();
    EXPECT_EQ(short_link, "https://quiz.example.com/s/" + short_code);
    EXPECT_EQ(online_quiz::fetch(base(), short_code), kPaper);
    EXPECT_EQ(online_quiz::fetch(base(), code), kPaper);  // kept across the restart
}

TEST_P(PaperClient, RefusalsAndAnswersThatAreNoPaper) {
    const std::string code = shared(kPaper);

    // The service turns an unknown code down within its JSON reply, hence APIError; a refusal by
    // HTTP status, as for the array below, is an HTTPError.
    const auto unknown = failure_of([&] { online_quiz::fetch(base(), "zz9zz9zz"); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), net::Kind::APIError);
    EXPECT_EQ(unknown->message(), "链接不存在或已过期");

    // The paper's web page where JSON was expected, as from a gateway (the "#" keeps the
    // request on that page).
    const auto html = failure_of([&] { online_quiz::fetch(base() + "/s/" + code + "#", code); });
    ASSERT_TRUE(html);
    EXPECT_EQ(html->message(), "服务器返回的不是 JSON（可能被网关拦了）");

    // A document that is not an object never gets stored.
    const auto not_object = failure_of([&] { online_quiz::share(base(), Json::array({1})); });
    ASSERT_TRUE(not_object);
    EXPECT_EQ(not_object->kind(), net::Kind::HTTPError);
    EXPECT_EQ(not_object->status(), 400);

    // A code that is taken is refused, in the service's words, and the paper stays.
    const auto taken = failure_of([&] { online_quiz::share(base(), Json{{"title", "别人的"}}, "", code); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind(), net::Kind::APIError);
    EXPECT_FALSE(taken->message().empty());
    EXPECT_EQ(online_quiz::fetch(base(), code), kPaper);
}

TEST_P(PaperClient, TheFirstOwnerKeyClaimedWins) {
    const std::string code = shared(kPaper);
    EXPECT_TRUE(online_quiz::claim_owner(base(), code, "owner-key-1"));
    // Claiming again with the same key succeeds, so a claim can be repeated without harm.
    EXPECT_TRUE(online_quiz::claim_owner(base(), code, "owner-key-1"));
    EXPECT_FALSE(online_quiz::claim_owner(base(), code, "owner-key-2"));
    // A paper that does not exist gives false, the same result as a foreign key, and throws
    // nothing.
    EXPECT_FALSE(online_quiz::claim_owner(base(), "zz9zz9zz", "owner-key-1"));
    restart();
    // The other key tries first after the restart: had the claim been lost, this call would
    // succeed and take the paper. With the order turned round, the rightful key would simply claim
    // it anew and hide the loss.
    EXPECT_FALSE(online_quiz::claim_owner(base(), code, "owner-key-2"));
    EXPECT_TRUE(online_quiz::claim_owner(base(), code, "owner-key-1"));
}

TEST_P(PaperClient, TheDashboardNeedsTheOwnerKeyAndTellsAMissingPaper) {
    // A key with characters that must be encoded to stay one query value.
    const std::string key = "k&y=1 +/?#";
    const std::string code = shared(kPaper);
    ASSERT_TRUE(online_quiz::claim_owner(base(), code, key));
    // Records one visit, which the summary below must count.
    ASSERT_EQ(post("/api/view", {{"code", code}, {"uid", "u1"}}).body["ok"], true);

    const Json dash = online_quiz::dashboard(base(), code, key);
    EXPECT_EQ(dash["ok"], true);
    EXPECT_EQ(dash["title"], "函数与导数 · 单元测验");
    EXPECT_EQ(dash["summary"]["views"], 1);

    // This key also starts with "k&y", so the search below would find it whether it was quoted
    // whole or cut at the "=".
    const auto refused = failure_of([&] { online_quiz::dashboard(base(), code, "k&y=2"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(online_quiz::dashboard_failure(*refused), QStringLiteral("作者密钥不对"));
    EXPECT_EQ(refused->text().find("k&y"), std::string::npos) << "the key stays out of error texts";

    // A missing paper comes back as a document with "ok" false and is not thrown, unlike in fetch,
    // so callers of dashboard have to look at "ok".
    const Json missing = online_quiz::dashboard(base(), "nosuchpaper", key);
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(missing["message"], "no doc");

    // Taken before the service stops, since the call below still needs an address to try.
    const std::string address = base();
    stop_service();
    const auto gone = failure_of([&] { online_quiz::dashboard(address, code, key); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind(), net::Kind::ConnectionError);
    // Only the refused key gets wording of its own here; a connection failure keeps the text of
    // the error.
    EXPECT_EQ(online_quiz::dashboard_failure(*gone).toStdString(), gone->text());
}

TEST_P(PaperClient, AStoppedServiceIsAConnectionError) {
    const std::string code = shared(kPaper);
    // Copied while the process still runs; the fetch below must fail for lack of a listener, not
    // for lack of an address.
    const std::string was = base();
    process_->kill_hard();
    const auto e = failure_of([&] { online_quiz::fetch(was, code); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), net::Kind::ConnectionError);
}

// The lambda puts the backend's name into the test name. GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Storage, PaperClient, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
