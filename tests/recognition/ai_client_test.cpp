/*
 * Drives AiClient over HTTP against a local FakeChatServer and checks both sides: the JSON
 * requests it sends and the answers, fragments, usage counts and error texts it makes of the
 * replies. Replies are queued with push before the client is called, and the recorded requests are
 * read afterwards. The tables mostly give each row a server of its own, so an unused reply or an
 * old request cannot leak into the next row. Short time-outs and a replaceable pause keep the
 * failure cases quick, and the servers' own lists of violations are checked at the end.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_chat_server.h"
#include "net/error.h"
#include "ocr_ai/ai_client.h"
#include "test_env.h"

using ocr_ai::AiClient;
using test_support::ChatReply;
using test_support::FakeChatServer;
using test_support::RecordedRequest;

namespace {

using namespace std::chrono_literals;

// Compared as a whole with the system message sent, so a change of wording in the client has to be
// made here too. Neighbouring literals join without a separator: the breaks in the source add no
// characters, only \n does.
const std::string kSystemPrompt =
    "【系统规则】你是一个专业的解题助手，回答用户问题时请遵守：\n"
    "1. 只针对题目作答，不寒暄不废话；\n"
    "2. 优先从用户导入的“学习资料库”中寻找答案和解题方法并作答；若资料库中没有相关答案，再结合你自己的知识解答；\n"
    "3. 回答顺序固定为：① 第一行必须是答案本身，格式固定为“答案：…”——选择题写成“答案：X 选项原文”（如“答案：B "
    "下降的直线”，选项原文尽量短，方便核对）；填空题按顺序写出每个空的答案、用“、”分隔；判断题写“对”或“错”；简答题/"
    "计算题写结论或最终结果；② 接着给简要解析（1~2 句，讲清为什么）；③ "
    "最后给分步骤解析。**严禁复述、重写或引用题干**（不要出现“题目：…”“根据题意…”或把原题抄一遍）；\n"
    "4. 用简洁中文回答。";

// The three fields named in the last line are the ones the client reads back from a grading reply.
const std::string kGradePrompt =
    "你是严格的阅卷老师。对比学生答案和参考答案，给 0-100 的得分。\n"
    "规则：允许等价表述（近义词、单位换算、分数与小数、顺序不同、多写不扣分）；\n"
    "完全正确=100；核心对但有漏/多余=60-90；方向对但不完整=30-59；错误或空白=0。\n"
    "只输出一行 JSON，不要任何其他文字：{\"score\":0-100,\"verdict\":\"对|基本对|不对\",\"comment\":\"不超过40字\"}";

// Short time-outs and retry pauses, so failure paths finish quickly.
const ocr_ai::ClientOptions kQuick{300ms, 10ms, {}};

const std::string kMarker = "—— 识别到的题目文字 ——";

// The last fragment is white space only. It is still handed on as a fragment, but the finished
// answer is trimmed, so kAnswer ends at the full stop.
const std::vector<std::string> kFragments = {"答案：", "B 下降的直线", "\n解析：斜率为负。", "  \n"};
const std::string kAnswer = "答案：B 下降的直线\n解析：斜率为负。";

// There is neither a length nor chunking, so the body ends when the connection closes. A complete
// reply and one cut short then look alike to HTTP, and only the events can tell them apart.
std::string sse_head() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";
}

// A plain (not chunked) event-stream reply closed by the server.
ChatReply raw_stream(const std::string& events) { return ChatReply::raw({sse_head() + events}); }

// Content-Length counts bytes, which is what size() gives for UTF-8 text; a count of characters
// would cut off replies in Chinese.
ChatReply raw_json(const std::string& body) {
    return ChatReply::raw({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body});
}

// The three channels are far apart, so a picture sent with red and blue swapped cannot pass the
// colour check.
QImage filled(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    img.fill(QColor(200, 40, 10));
    return img;
}

// The picture a solve_image request carried.
QImage sent_image(const RecordedRequest& req) {
    // Message 0 is the system text, and in the user message part 0 is the prompt and part 1 the
    // picture.
    const std::string url = req.json["messages"][1]["content"][1]["image_url"]["url"].get<std::string>();
    const std::string prefix = "data:image/jpeg;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(url.substr(prefix.size())));
    // FF D8 is the marker that opens a JPEG file; the data URL's type alone would not prove the
    // format.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8")) << "not a JPEG";
    return QImage::fromData(jpeg, "JPEG");
}

// Comparing sets makes a field too many fail just like a missing one, whatever the order in the
// JSON.
std::set<std::string> keys_of(const Json& j) {
    std::set<std::string> out;
    for (const auto& item : j.items()) out.insert(item.key());
    return out;
}

class AiClientTest : public ::testing::Test {
protected:
    // Covers the fixture's own server only. Tests that start further servers have to check those
    // themselves.
    void TearDown() override { EXPECT_EQ(server.violations(), std::vector<std::string>{}); }

    Json cfg() const { return cfg_at(server); }
    // The same record asking another server.
    Json cfg_at(const FakeChatServer& other) const {
        // The key comes from the fixture's server and the address from the other one, so the other
        // must accept the same key or the caller must replace it. The prompt has white space
        // around it on purpose: requests must carry it trimmed.
        return Json{{"api_key", server.api_key()}, {"base_url", other.base_url()},
                    {"model", "chat-model"},       {"vision_model", ""},
                    {"prompt", "  答题要求\n"},     {"temperature", 0.2},
                    {"max_tokens", 900}};
    }

    test_support::ScopedHome home;
    FakeChatServer server;
};

// ---- the requests ----

TEST_F(AiClientTest, EachOperationSendsTheFieldsOfItsRow) {
    // One row is one operation with the fields its request must have. Solving takes temperature
    // and max_tokens from the configuration and streams; the connection test and grading ignore
    // both settings and send an integer 0 with their own small limits, 8 and 200.
    struct Row {
        const char* name;
        std::function<void(AiClient&)> run;
        ChatReply reply;
        std::string vision_model;
        std::string model;
        bool float_temperature;
        double temperature;
        long long max_tokens;
        bool stream;
    };
    // The vision model is trimmed and used for pictures; when it is empty the chat model takes its
    // place.
    const std::vector<Row> rows = {
        {"solve", [](AiClient& c) { c.solve("1+1=?"); }, ChatReply::stream({"2"}), "", "chat-model", true, 0.2,
         900, true},
        {"solve_image with a vision model", [](AiClient& c) { c.solve_image(filled(40, 30)); },
         ChatReply::stream({"A"}), " vision-model ", "vision-model", true, 0.2, 900, true},
        {"solve_image without one", [](AiClient& c) { c.solve_image(filled(40, 30)); }, ChatReply::stream({"A"}),
         "", "chat-model", true, 0.2, 900, true},
        {"test_connection", [](AiClient& c) { c.test_connection(); }, ChatReply::completion("可用"), "",
         "chat-model", false, 0, 8, false},
        {"grade_answer", [](AiClient& c) { c.grade_answer("q", "r", "m"); },
         ChatReply::completion(R"({"score":100})"), "", "chat-model", false, 0, 200, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeChatServer local;
        local.push(row.reply);
        Json c = cfg();
        c["base_url"] = local.base_url();
        c["api_key"] = local.api_key();
        c["vision_model"] = row.vision_model;
        AiClient client(c);
        row.run(client);

        const auto reqs = local.requests();
        ASSERT_EQ(reqs.size(), 1u);
        const RecordedRequest& req = reqs[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/v1/chat/completions");
        EXPECT_EQ(req.header("authorization"), "Bearer " + local.api_key());
        const Json& j = req.json;
        std::set<std::string> keys = {"model", "messages", "temperature", "max_tokens"};
        if (row.stream) keys.insert({"stream", "stream_options"});
        // The full set of keys is compared, so the operations that do not stream must leave out
        // stream and stream_options altogether, not send them as false or null.
        EXPECT_EQ(keys_of(j), keys);
        EXPECT_EQ(j["model"], row.model);
        EXPECT_EQ(j["temperature"].is_number_float(), row.float_temperature);
        EXPECT_DOUBLE_EQ(j["temperature"].get<double>(), row.temperature);
        EXPECT_TRUE(j["max_tokens"].is_number_integer());
        EXPECT_EQ(j["max_tokens"].get<long long>(), row.max_tokens);
        if (row.stream) {
            EXPECT_EQ(j["stream"], true);
            // Asks the server to report token counts in the stream, which last_usage later
            // returns.
            EXPECT_EQ(j["stream_options"], (Json{{"include_usage", true}}));
        }
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

// The type of the JSON number matters as well as its value: a configured 1 must go out as 1.0 and
// a configured 512.0 as 512.
TEST_F(AiClientTest, TemperatureGoesAsFloatAndMaxTokensAsInteger) {
    struct Case {
        const char* name;
        Json temperature, max_tokens;  // null: key missing
        double sent_temperature;
        long long sent_max_tokens;
    };
    for (const auto& c : {Case{"integer temperature, float max_tokens", 1, 512.0, 1.0, 512},
                          Case{"both missing", nullptr, nullptr, 0.2, 900}}) {
        SCOPED_TRACE(c.name);
        Json conf = cfg();
        // Both keys go first. Otherwise the values 0.2 and 900 from cfg() would hide the client's
        // own defaults, which are the same numbers.
        conf.erase("temperature");
        conf.erase("max_tokens");
        if (!c.temperature.is_null()) conf["temperature"] = c.temperature;
        if (!c.max_tokens.is_null()) conf["max_tokens"] = c.max_tokens;
        server.push(ChatReply::stream({"x"}));
        // The server is shared by both rows and keeps its requests, so the count taken before the
        // call is the index of this row's request.
        const size_t before = server.requests().size();
        AiClient(conf).solve("q");
        const Json j = server.requests().at(before).json;
        EXPECT_TRUE(j["temperature"].is_number_float());
        EXPECT_DOUBLE_EQ(j["temperature"].get<double>(), c.sent_temperature);
        EXPECT_TRUE(j["max_tokens"].is_number_integer());
        EXPECT_EQ(j["max_tokens"].get<long long>(), c.sent_max_tokens);
    }
}

// A trailing slash is dropped before the path is added, so "/v1/" does not lead to
// "/v1//chat/completions". An empty suffix shows that the client adds no "/v1" of its own.
TEST_F(AiClientTest, EndpointIsTheBaseUrlWithoutTrailingSlashPlusChatCompletions) {
    struct Case {
        std::string path, base_suffix;
    };
    for (const auto& c : {Case{"/v1/chat/completions", "/v1"}, Case{"/v1/chat/completions", "/v1/"},
                          Case{"/compatible-mode/v1/chat/completions", "/compatible-mode/v1/"},
                          Case{"/chat/completions", ""}}) {
        SCOPED_TRACE(c.base_suffix);
        // The server is told the one path it should be asked for, so a wrongly joined address
        // shows up on its side too.
        FakeChatServer local("sk-test-key", c.path);
        local.push(ChatReply::completion("可用"));
        Json conf = cfg();
        conf["base_url"] = local.url(c.base_suffix);
        const auto [ok, text, secs] = AiClient(conf).test_connection();
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

TEST_F(AiClientTest, EmptyKeySendsThePlaceholder) {
    // This server takes the placeholder as its key, so both a plain and a streamed request succeed
    // only if the client sends it in place of the empty one.
    FakeChatServer local("solvara");
    local.push(ChatReply::completion("可用"));
    local.push(ChatReply::stream({"答案：A"}));
    Json conf = cfg_at(local);
    conf["api_key"] = "";
    AiClient client(conf);
    EXPECT_TRUE(std::get<0>(client.test_connection()));
    EXPECT_EQ(client.solve("q").first, "答案：A");
    for (const auto& req : local.requests()) EXPECT_EQ(req.header("authorization"), "Bearer solvara");
    EXPECT_EQ(local.violations(), std::vector<std::string>{});
}

TEST_F(AiClientTest, ThePlaceholderIsNoSecretInMessages) {
    // Only a configured key is scrubbed; the placeholder word stays readable.
    struct Case {
        const char* name;
        std::function<std::string(AiClient&)> run;  // the failure text
        ChatReply reply;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"connection test",
         [](AiClient& c) { return std::get<1>(c.test_connection()); },
         ChatReply::error_status(404, "model 'solvara-7b' not found"),
         "HTTPError: 404 model 'solvara-7b' not found（地址或模型名不对：检查 API 端点和模型）"},
        {"error inside the stream",
         [](AiClient& c) {
             // solve throws where test_connection returns its failure as text. Catching the error
             // here gives both rows the same form, and "no error" matches neither expected text.
             try {
                 c.solve("q");
             } catch (const net::Error& e) {
                 return e.text();
             }
             return std::string("no error");
         },
         raw_stream("data: {\"error\":{\"message\":\"solvara is not loaded\"}}\n\n"),
         "APIError: solvara is not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local("solvara");
        local.push(c.reply);
        Json conf = cfg_at(local);
        conf["api_key"] = "";
        AiClient client(conf, kQuick);
        EXPECT_EQ(c.run(client), c.text);
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

// ---- the prompts ----

TEST_F(AiClientTest, SolveSendsTheSystemRulesAndTheQuestionUnderTheMarker) {
    // The question has spaces and a line feed at its ends and must arrive unchanged, while the
    // prompt above it is trimmed. An empty prompt still leaves the two line feeds before the
    // marker.
    const std::string question = "  下列函数中是减函数的是\n(A) y=x  (B) y=-x \n";
    struct Case {
        const char* name;
        std::string prompt, user;
    };
    for (const auto& c : {Case{"prompt trimmed", "  答题要求\n", "答题要求\n\n" + kMarker + "\n" + question},
                          Case{"empty prompt", "", "\n\n" + kMarker + "\n" + question}}) {
        SCOPED_TRACE(c.name);
        server.push(ChatReply::stream({"x"}));
        Json conf = cfg();
        conf["prompt"] = c.prompt;
        AiClient(conf).solve(question);
        const Json messages = server.requests().back().json["messages"];
        EXPECT_EQ(messages, (Json::array({Json{{"role", "system"}, {"content", kSystemPrompt}},
                                          Json{{"role", "user"}, {"content", c.user}}})));
    }
}

TEST_F(AiClientTest, SolveImageSendsTextThenPicture) {
    server.push(ChatReply::stream({"x"}));
    AiClient(cfg()).solve_image(filled(50, 20));
    // Pictures get a shorter system message and the prompt alone, without the marker or any
    // question text. The order of the parts is fixed: text first, picture second.
    const Json messages = server.requests().back().json["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], (Json{{"role", "system"}, {"content", "你是严谨的解题助手。直接看图片里的题目作答。"}}));
    EXPECT_EQ(messages[1]["role"], "user");
    const Json& parts = messages[1]["content"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (Json{{"type", "text"}, {"text", "答题要求"}}));
    EXPECT_EQ(parts[1]["type"], "image_url");
}

TEST_F(AiClientTest, TestConnectionSendsOneUserMessage) {
    server.push(ChatReply::completion("可用"));
    AiClient(cfg()).test_connection();
    // No system message goes along, and the configured prompt is left out.
    EXPECT_EQ(server.requests().back().json["messages"],
              (Json::array({Json{{"role", "user"}, {"content", "只回复两个字：可用"}}})));
}

TEST_F(AiClientTest, GradingSendsTheRulesAndTrimmedCutBlocks) {
    // Cuts count code points: the emoji (two UTF-16 units) is one.
    const std::string q799 = [] {
        std::string s;
        for (int i = 0; i < 799; ++i) s += "题";
        return s;
    }();
    // Trimming has to come before cutting. Without its two leading spaces the question keeps 799
    // characters plus the emoji, exactly 800; cut first, it would lose the emoji and one more
    // character to the spaces.
    const std::string long_question = "  " + q799 + "😀" + "多余的字";
    const std::string long_mine = std::string(450, 'm');
    struct Case {
        const char* name;
        std::string q, ref, mine, user;
    };
    for (const auto& c :
         {Case{"trimmed", " 1+1=? \n", "\t2 ", "  二\n", "题目：1+1=?\n\n参考答案：2\n\n学生答案：二"},
          Case{"cut to 800, 800, 400", long_question, "参考", long_mine,
               "题目：" + q799 + "😀" + "\n\n参考答案：参考\n\n学生答案：" + std::string(400, 'm')}}) {
        SCOPED_TRACE(c.name);
        server.push(ChatReply::completion(R"({"score":1})"));
        AiClient(cfg()).grade_answer(c.q, c.ref, c.mine);
        EXPECT_EQ(server.requests().back().json["messages"],
                  (Json::array({Json{{"role", "system"}, {"content", kGradePrompt}},
                                Json{{"role", "user"}, {"content", c.user}}})));
    }
}

// ---- streaming ----

TEST_F(AiClientTest, FragmentsArriveInOrderWhateverTheStreamLooksLike) {
    // Starts from the stock stream of kFragments and changes one or more traits, so each row shows
    // only what is unusual about it.
    auto shaped = [](auto change) {
        ChatReply r = ChatReply::stream(kFragments);
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        ChatReply reply;
        std::vector<std::string> deltas;
        std::string answer;
        std::optional<ocr_ai::TokenUsage> usage;
    };
    // The counts a stock stream reports: 21 in, 13 out, 34 in total.
    const ocr_ai::TokenUsage usage{21, 13, 34};
    // In the row with two usage reports the later one replaces the earlier whole: its missing
    // completion_tokens becomes 0, not the earlier 1, and the total stays 9 as sent, though 5 + 0
    // is less. A null content gives no fragment, and the "X" after [DONE] is ignored. In the last
    // row 1e300 and 18446744073709551615 both exceed long long and end at its maximum, -1e300 at
    // its minimum.
    const std::vector<Case> cases = {
        {"plain", ChatReply::stream(kFragments), kFragments, kAnswer, usage},
        {"CRLF, keep-alives, events split across writes", shaped([](ChatReply& r) {
             r.crlf = true;
             r.comments = true;
             r.split = true;
         }),
         kFragments, kAnswer, usage},
        {"relay usage chunk without choices", shaped([](ChatReply& r) { r.usage_with_choices = false; }),
         kFragments, kAnswer, usage},
        {"no usage chunk", shaped([](ChatReply& r) { r.usage = ChatReply::Usage::Never; }), kFragments, kAnswer,
         std::nullopt},
        {"no [DONE] at the end", shaped([](ChatReply& r) { r.end = ChatReply::End::Eof; }), kFragments, kAnswer,
         usage},
        {"later usage replaces earlier, null content, nothing after [DONE]",
         raw_stream("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"答案：A\"}}],"
                    "\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":1,\"total_tokens\":2}}\n\n"
                    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":null}}]}\n\n"
                    "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":5,\"total_tokens\":9}}\n\n"
                    "data: [DONE]\n\n"
                    "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"X\"}}]}\n\n"),
         {"答案：A"}, "答案：A", ocr_ai::TokenUsage{5, 0, 9}},
        {"counts beyond the integer range are clamped",
         raw_stream("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"答案：A\"}}],"
                    "\"usage\":{\"prompt_tokens\":1e300,\"completion_tokens\":-1e300,"
                    "\"total_tokens\":18446744073709551615}}\n\n"
                    "data: [DONE]\n\n"),
         {"答案：A"}, "答案：A",
         ocr_ai::TokenUsage{std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min(),
                            std::numeric_limits<long long>::max()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(c.reply);
        AiClient client(cfg());
        std::vector<std::string> deltas;
        const auto [answer, secs] = client.solve("q", [&](const std::string& f) { deltas.push_back(f); });
        EXPECT_EQ(deltas, c.deltas);
        EXPECT_EQ(answer, c.answer);
        EXPECT_GE(secs, 0.0);
        // Must stop the test on a mismatch, because the counts below are read straight from the
        // optional.
        ASSERT_EQ(client.last_usage().has_value(), c.usage.has_value());
        if (c.usage) {
            EXPECT_EQ(client.last_usage()->in, c.usage->in);
            EXPECT_EQ(client.last_usage()->out, c.usage->out);
            EXPECT_EQ(client.last_usage()->total, c.usage->total);
        }
    }
}

// The client first asks with stream_options, is refused, and asks again without it. The answer
// arrives in full, but as no counts were requested the second time, there is no usage to report.
TEST_F(AiClientTest, ServerThatRejectsStreamOptionsStillStreams) {
    server.reject_stream_options();
    server.push(ChatReply::stream(kFragments));
    AiClient client(cfg());
    std::vector<std::string> deltas;
    EXPECT_EQ(client.solve("q", [&](const std::string& f) { deltas.push_back(f); }).first, kAnswer);
    EXPECT_EQ(deltas, kFragments);
    EXPECT_FALSE(client.last_usage().has_value());

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].json.contains("stream_options"));
    // Taking the one field out of the first request must give exactly the second; model, messages
    // and limits may not change on the way.
    Json first = reqs[0].json;
    first.erase("stream_options");
    EXPECT_EQ(reqs[1].json, first) << "the same request, only without stream_options";
}

TEST_F(AiClientTest, FailuresRetryOnlyBeforeTheAnswerStarted) {
    const ChatReply s503 = ChatReply::error_status(503, "overloaded");
    // Delivers two fragments and then breaks in the given way, which puts the failure after the
    // answer has started.
    auto cut_off = [](ChatReply::End end) {
        ChatReply r = ChatReply::stream({"答案：", "B"});
        r.end = end;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        std::optional<net::Kind> failure;  // nullopt: the answer arrives
        // Its length is also the number of requests expected: {true, true, false} means two with
        // stream_options and a third without.
        std::vector<bool> with_options;    // per request sent
        std::vector<std::string> deltas;
    };
    // Once a fragment has been handed on, a new try would repeat text the user already sees, so
    // those rows end after one request. Before that, a 503 is tried again with the same fields and
    // then without stream_options. A 404 gets no repeat of the same request, yet the variant
    // without stream_options is still tried, hence {true, false}.
    const std::vector<Case> cases = {
        {"503 once", {s503, ChatReply::stream(kFragments)}, std::nullopt, {true, true}, kFragments},
        {"503 twice, then without stream_options",
         {s503, s503, ChatReply::stream(kFragments)},
         std::nullopt,
         {true, true, false},
         kFragments},
        // Silence uses up the time of the whole request: no try follows it.
        {"silent once", {ChatReply::stall(), ChatReply::stream(kFragments)}, net::Kind::TimeoutError, {true}, {}},
        {"always silent",
         {ChatReply::stall(), ChatReply::stall(), ChatReply::stall(), ChatReply::stall()},
         net::Kind::TimeoutError,
         {true},
         {}},
        {"404 is not retried by the transport",
         {ChatReply::error_status(404, "no such model"), ChatReply::error_status(404, "no such model")},
         net::Kind::HTTPError,
         {true, false},
         {}},
        {"dropped after fragments", {cut_off(ChatReply::End::Drop)}, net::Kind::ConnectionError, {true},
         {"答案：", "B"}},
        {"stalled after fragments", {cut_off(ChatReply::End::Stall)}, net::Kind::TimeoutError, {true},
         {"答案：", "B"}},
        {"unreadable chunk", {raw_stream("data: {\"choices\": [oops\n\n")}, net::Kind::BadResponseError, {true},
         {}},
        {"error inside the stream",
         {raw_stream("data: {\"error\":{\"message\":\"quota exceeded\",\"type\":\"insufficient_quota\"}}\n\n")},
         net::Kind::APIError,
         {true},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        for (const auto& r : c.replies) local.push(r);
        Json conf = cfg_at(local);
        AiClient client(conf, kQuick);
        std::vector<std::string> deltas;
        // Stays empty when solve returns, which is what the rows with an answer expect.
        std::optional<net::Kind> failure;
        try {
            EXPECT_EQ(client.solve("q", [&](const std::string& f) { deltas.push_back(f); }).first, kAnswer);
        } catch (const net::Error& e) {
            failure = e.kind();
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(deltas, c.deltas) << "each fragment exactly once";
        const auto reqs = local.requests();
        std::vector<bool> with_options;
        for (const auto& r : reqs) with_options.push_back(r.json.contains("stream_options"));
        EXPECT_EQ(with_options, c.with_options);
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

TEST_F(AiClientTest, ErrorsNameTheServersMessage) {
    // Three replies serve two calls. The error inside the stream ends the first call after one
    // request; the second call meets a 404 twice, with stream_options and again without.
    server.push(raw_stream("data: {\"error\":{\"message\":\"quota exceeded\"}}\n\n"));
    server.push(ChatReply::error_status(404, "The model `chat-model` does not exist"));
    server.push(ChatReply::error_status(404, "The model `chat-model` does not exist"));
    for (const char* text : {"APIError: quota exceeded", "HTTPError: 404 The model `chat-model` does not exist（地址或模型名不对：检查 API 端点和模型）"}) {
        try {
            AiClient(cfg()).solve("q");
            // Records the failure without leaving the loop, so the second text is checked as well.
            ADD_FAILURE() << "no error";
        } catch (const net::Error& e) {
            EXPECT_EQ(e.text(), text);
        }
    }
}

TEST_F(AiClientTest, WrongKeyIsReportedWithoutTheKey) {
    Json conf = cfg();
    conf["api_key"] = "sk-wrong-secret-4711";
    AiClient client(conf);
    try {
        client.solve("q");
        FAIL() << "no error";
    } catch (const net::Error& e) {
        EXPECT_EQ(e.kind(), net::Kind::HTTPError);
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.text(), "HTTPError: 401 Incorrect API key provided: ***（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）");
    }
    const auto [ok, text, secs] = client.test_connection();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "HTTPError: 401 Incorrect API key provided: ***（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）");
    // Looks for the tail of the key alone, so that a partly masked key would fail too.
    EXPECT_EQ(text.find("4711"), std::string::npos);
}

// ---- how answers end ----

// The outcome of a solve: the answer, or the failure as the user sees it.
struct Outcome {
    std::string text;
    std::vector<std::string> deltas;
};

// Puts the answer and the failure into the same field, so a table needs one expected text. The
// fragments are collected by reference and survive an exception, which shows what had been handed
// on before the failure.
Outcome solve_with(AiClient& client) {
    Outcome o;
    try {
        o.text = client.solve("q", [&](const std::string& f) { o.deltas.push_back(f); }).first;
    } catch (const net::Error& e) {
        o.text = e.text();
    }
    return o;
}

// finish_reason is null here and "stop" in the next chunk, so only the second one ends an answer.
// Both lack the blank line that closes an event; the rows add it or leave it out.
const std::string kChunkA = R"(data: {"choices":[{"index":0,"delta":{"content":"答案："},"finish_reason":null}]})";
const std::string kChunkFinal = R"(data: {"choices":[{"index":0,"delta":{"content":"A"},"finish_reason":"stop"}]})";

TEST_F(AiClientTest, AnAnswerIsWholeOnlyWhenTheStreamSaysSo) {
    auto ending = [](ChatReply::End end, std::vector<std::string> fragments = kFragments) {
        ChatReply r = ChatReply::stream(std::move(fragments));
        r.end = end;
        return r;
    };
    const std::vector<std::string> short_deltas = {"答案：", "A"};
    struct Case {
        const char* name;
        ChatReply reply;
        std::string text;  // the answer, or the failure
        std::vector<std::string> deltas;
    };
    // Either [DONE] or a finish_reason makes the answer whole, and the client then returns without
    // waiting for the server to close, even if the connection is held open. An event whose blank
    // line is missing is still read at the end: with kChunkFinal it completes "答案：A", while
    // kChunkA alone hands on its fragment and then fails, as nothing marked the end.
    const std::vector<Case> cases = {
        {"[DONE], then a silent open connection", ending(ChatReply::End::DoneHold), kAnswer, kFragments},
        {"[DONE], then keep-alives", ending(ChatReply::End::DoneKeepAlive), kAnswer, kFragments},
        {"a finish_reason, then the connection held",
         ChatReply::raw({sse_head() + kChunkA + "\n\n" + kChunkFinal + "\n\n"}, ChatReply::End::Stall), "答案：A",
         short_deltas},
        {"the last event without its blank line", raw_stream(kChunkA + "\n\n" + kChunkFinal), "答案：A", short_deltas},
        {"cut off after three fragments", ending(ChatReply::End::Cut, {"答案：", "B", " 下降"}),
         "ConnectionError: 回答没传完连接就断了（没有收到结束标记）：检查网络，或稍后再试", {"答案：", "B", " 下降"}},
        {"cut off after a chunk without its blank line", raw_stream(kChunkA),
         "ConnectionError: 回答没传完连接就断了（没有收到结束标记）：检查网络，或稍后再试", {"答案："}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        local.push(c.reply);
        Json conf = cfg_at(local);
        AiClient client(conf, kQuick);
        const Outcome o = solve_with(client);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.deltas, c.deltas);
        // One request also for the cut-off rows: their fragments have already been handed on.
        EXPECT_EQ(local.requests().size(), 1u);
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

TEST_F(AiClientTest, RepliesWithoutAnAnswerAreErrorsAndEveryFormOfAnAnswerIsRead) {
    // The same replies in compressed form, so the expected fragments stay those of the plain ones.
    ChatReply zipped = ChatReply::stream(kFragments);
    zipped.gzip = true;
    ChatReply zipped_whole = ChatReply::completion(kAnswer);
    zipped_whole.gzip = true;
    const std::string empty = "BadResponseError: 模型回了空内容：检查模型名，或换一个模型再试";
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        std::string text;  // the answer, or the failure
        std::vector<std::string> deltas;
        size_t requests;
        bool moved = false;  // the configured address is an old one the server redirects
    };
    // White space is handed on as it arrives, but trimming leaves nothing, so the call still
    // fails. A server that ignores streaming and sends a whole completion yields the answer as one
    // single fragment. A body with nothing in it leads to a second request, and the moved endpoint
    // counts two because the redirected request is recorded too.
    const std::vector<Case> cases = {
        {"[DONE] alone", {raw_stream("data: [DONE]\n\n")}, empty, {}, 1},
        {"only white space", {ChatReply::stream({"  ", "\n"})}, empty, {"  ", "\n"}, 1},
        {"an empty body, twice", {raw_stream(""), raw_stream("")},
         "ConnectionError: 服务什么也没回就结束了：检查 API 端点和网络，或稍后再试", {}, 2},
        {"a web page with status 200",
         {ChatReply::raw({"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                          "<html><body>\n<p>Welcome to nginx!</p>\n</body></html>\n"})},
         "BadResponseError: 服务的回答既不是数据流也不是 JSON（可能是一个网页）：检查 API 端点是不是 OpenAI 兼容的地址（一般以 /v1 结尾）",
         {}, 1},
        {"a JSON error with status 200", {raw_json(R"({"error":{"message":"model overloaded"}})")},
         "APIError: model overloaded", {}, 1},
        {"a JSON completion without content",
         {raw_json(R"({"choices":[{"index":0,"message":{"role":"assistant","content":null}}]})")}, empty, {}, 1},
        {"a whole completion: the server ignored stream", {ChatReply::completion(kAnswer)}, kAnswer, {kAnswer}, 1},
        {"a gzip stream", {zipped}, kAnswer, kFragments, 1},
        {"a gzip completion", {zipped_whole}, kAnswer, {kAnswer}, 1},
        {"a moved endpoint", {ChatReply::stream(kFragments)}, kAnswer, kFragments, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        for (const auto& r : c.replies) local.push(r);
        Json conf = cfg_at(local);
        if (c.moved) {
            // The server answers at its usual path and redirects from the old one, which is the
            // one configured here.
            local.move_from("/old/v1/chat/completions");
            conf["base_url"] = local.url("/old/v1");
        }
        AiClient client(conf, kQuick);
        const Outcome o = solve_with(client);
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.deltas, c.deltas);
        EXPECT_EQ(local.requests().size(), c.requests);
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
        if (c.text == kAnswer) {
            // If no usage was read, the empty counts stand in and the comparison with 34 fails,
            // instead of an empty optional being read.
            EXPECT_EQ(client.last_usage().value_or(ocr_ai::TokenUsage{}).total, 34) << "the usage of the answer is read";
        }
    }
}

TEST_F(AiClientTest, BusyServersAreGivenTimeBeforeTheyAreAskedAgain) {
    auto busy = [](int status, const std::string& retry_after = "") {
        ChatReply r = ChatReply::error_status(status, "busy");
        if (!retry_after.empty()) r.headers = {{"Retry-After", retry_after}};
        return r;
    };
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        std::vector<long long> pauses;  // milliseconds before each further request
        bool answered;
    };
    // With a base pause of 100 ms the waits go 100, 200 and then 100 again, as the backoff starts
    // over. A Retry-After of 3 replaces the backoff with 3000 ms. One of 120 s goes beyond the 60
    // s allowed for the whole request, so the client gives up at once, without a pause or a second
    // request.
    const std::vector<Case> cases = {
        // Each try without stream_options follows the same backoff.
        {"500 each time", {busy(500), busy(500), busy(500), busy(500)}, {100, 200, 100}, false},
        {"429 asking for 3 s", {busy(429, "3"), busy(429, "3"), ChatReply::stream(kFragments)}, {3000, 3000}, true},
        {"503 once", {busy(503), ChatReply::stream(kFragments)}, {100}, true},
        {"503 asking for more time than is left", {busy(503, "120")}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        for (const auto& r : c.replies) local.push(r);
        Json conf = cfg_at(local);
        std::vector<long long> pauses;
        ocr_ai::ClientOptions options{60s, 100ms, {}};
        // Takes the place of the real wait and notes its length, so waits of several seconds can
        // be tested without spending them.
        options.pause = [&](std::chrono::milliseconds ms) { pauses.push_back(ms.count()); };
        AiClient client(conf, options);
        const Outcome o = solve_with(client);
        EXPECT_EQ(o.text == kAnswer, c.answered) << o.text;
        if (!c.answered) {
            EXPECT_EQ(o.text.rfind("HTTPError: ", 0), 0u) << o.text;
        }
        EXPECT_EQ(pauses, c.pauses);
        // A pause comes before each request but the first.
        EXPECT_EQ(local.requests().size(), c.pauses.size() + 1);
    }
}

TEST_F(AiClientTest, TheKeyReachesNoTextTheUserSees) {
    const std::string key = server.api_key();
    const std::string refused = "HTTPError: 401 Invalid key ***（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）";
    struct Case {
        const char* name;
        ChatReply reply;
        std::string text;  // of solve
    };
    // The first row hides the key in the status line, where the reason phrase becomes part of the
    // error text. The second has the model itself repeat the key, so the answer and its fragments
    // need the same masking as errors.
    const std::vector<Case> cases = {
        {"the status line of a refusal",
         ChatReply::raw(
             {"HTTP/1.1 401 Invalid key " + key + "\r\nContent-Length: 12\r\nConnection: close\r\n\r\n<h1>401</h1>"}),
         refused},
        {"the answer", ChatReply::stream({"答案：A", "（" + key + "）"}), "答案：A（***）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        // A default reply serves any number of requests, so the row need not know how often the
        // client asks.
        local.set_default(c.reply);
        Json conf = cfg_at(local);
        AiClient client(conf, kQuick);
        const Outcome o = solve_with(client);
        EXPECT_EQ(o.text, c.text);
        // The fragments reach the user before the answer is complete, so masking the finished text
        // alone would come too late.
        for (const auto& d : o.deltas) EXPECT_EQ(d.find(key), std::string::npos) << d;
    }
    server.push(cases[0].reply);
    const auto [ok, text, secs] = AiClient(cfg(), kQuick).test_connection();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, refused);
}

// ---- pictures ----

TEST_F(AiClientTest, PicturesAreCappedAt1600AndSentAsJpeg) {
    struct Case {
        QImage image;
        QSize sent;
    };
    // The longer side is brought down to 1600 and the other follows in proportion, rounded down:
    // 1000 * 1600 / 1800 = 888.9 gives 888. For 5000x2 the height would be 0.64 and so 0, which is
    // no picture, so it is kept at 1. Pictures within the limit are not enlarged.
    const std::vector<Case> cases = {
        {filled(3200, 1000), {1600, 500}},
        {filled(1600, 1200), {1600, 1200}},
        {filled(1000, 1800), {888, 1600}},
        {filled(5000, 2), {1600, 1}},
        {filled(30, 20, QImage::Format_ARGB32), {30, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.image.width()) + "x" + std::to_string(c.image.height()));
        server.push(ChatReply::stream({"A"}));
        AiClient(cfg()).solve_image(c.image);
        const QImage sent = sent_image(server.requests().back());
        EXPECT_EQ(sent.size(), c.sent);
        // Channels in the right order: the fill colour survives JPEG.
        const QColor px = sent.pixelColor(sent.width() / 2, sent.height() / 2);
        // JPEG is lossy, so each channel may be off by up to 16; the gaps between the channels
        // that tell red from blue are much larger.
        EXPECT_NEAR(px.red(), 200, 16);
        EXPECT_NEAR(px.green(), 40, 16);
        EXPECT_NEAR(px.blue(), 10, 16);
    }
}

TEST_F(AiClientTest, EmptyImageSendsNothing) {
    // Thrown as a wrong argument and not as net::Error, since the network was not involved.
    EXPECT_THROW(AiClient(cfg()).solve_image(QImage()), std::invalid_argument);
    EXPECT_TRUE(server.requests().empty());
}

// ---- connection test ----

TEST_F(AiClientTest, ConnectionTestTurnsEveryOutcomeIntoText) {
    struct Case {
        const char* name;
        std::vector<ChatReply> replies;
        bool ok;
        std::string text;  // a prefix when `prefix`
        bool prefix;
        size_t requests;
    };
    // In contrast to solve, failures come back as ok = false with the text to show. A 503 is tried
    // again, but silence is not: the second stalled reply stays in the queue, and the 0.3 seconds
    // in the message are the 300 ms of kQuick. A reply that is valid JSON with missing or empty
    // choices gets a message of its own.
    const std::vector<Case> cases = {
        {"reply trimmed", {ChatReply::completion("  可用\n")}, true, "连接成功 · 模型回：可用", false, 1},
        // A model that answers nothing is no working connection.
        {"no content", {raw_json(R"({"choices":[{"index":0,"message":{"role":"assistant","content":null}}]})")},
         false, "BadResponseError: 模型回了空内容：检查模型名，或换一个模型再试", false, 1},
        {"503 once", {ChatReply::error_status(503, "busy"), ChatReply::completion("可用")}, true,
         "连接成功 · 模型回：可用", false, 2},
        {"not JSON", {raw_json("<html>hello</html>")}, false, "BadResponseError: ", true, 1},
        {"error body with status 200", {raw_json(R"({"error":{"message":"model overloaded"}})")}, false,
         "APIError: model overloaded", false, 1},
        {"JSON without choices", {raw_json(R"({"object":"list","data":[]})")}, false,
         "BadResponseError: 服务的回答里没有答案（没有 choices）：检查 API 端点和模型名", false, 1},
        {"empty choices", {raw_json(R"({"choices":[],"prompt_filter_results":[]})")}, false,
         "BadResponseError: 服务的回答里没有答案（没有 choices）：检查 API 端点和模型名", false, 1},
        {"silent", {ChatReply::stall(), ChatReply::stall()}, false, "TimeoutError: 0.3 秒没有回应：检查网络，或稍后再试",
         false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        for (const auto& r : c.replies) local.push(r);
        Json conf = cfg_at(local);
        const auto [ok, text, secs] = AiClient(conf, kQuick).test_connection();
        EXPECT_EQ(ok, c.ok);
        // The wording after the prefix may come from the JSON parser, so it is left open for that
        // row.
        if (c.prefix)
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        else
            EXPECT_EQ(text, c.text);
        EXPECT_GE(secs, 0.0);
        EXPECT_EQ(local.requests().size(), c.requests);
        EXPECT_EQ(local.violations(), std::vector<std::string>{});
    }
}

TEST_F(AiClientTest, WithoutRetriesEachFailureEndsTheRequest) {
    ocr_ai::ClientOptions once = kQuick;
    // With no retries the first failure is final, even for a 503 that would otherwise be tried
    // again.
    once.max_retries = 0;
    struct Case {
        const char* name;
        ChatReply first;
        std::string text;  // prefix
    };
    const std::vector<Case> cases = {
        {"500", ChatReply::error_status(500, "boom"), "HTTPError: "},
        {"503", ChatReply::error_status(503, "busy"), "HTTPError: "},
        {"silent", ChatReply::stall(), "TimeoutError: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeChatServer local;
        local.push(c.first);
        local.push(ChatReply::completion("可用"));  // a retry would get this
        Json conf = cfg_at(local);
        const auto [ok, text, secs] = AiClient(conf, once).test_connection();
        EXPECT_FALSE(ok);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(local.requests().size(), 1u);
    }
    // Streams too: one request with stream_options, then the one without it.
    FakeChatServer local;
    local.push(ChatReply::error_status(503, "busy"));
    local.push(ChatReply::error_status(503, "busy"));
    // A third request would get this and succeed, so the exception below also shows that none was
    // sent.
    local.push(ChatReply::stream(kFragments));
    Json conf = cfg_at(local);
    EXPECT_THROW(AiClient(conf, once).solve("q"), net::Error);
    EXPECT_EQ(local.requests().size(), 2u);
}

TEST_F(AiClientTest, ConnectionTestWithoutAServer) {
    Json conf = cfg();
    // Nothing listens on this port, so the connection itself fails and no HTTP status exists to
    // report.
    conf["base_url"] = "http://127.0.0.1:" + std::to_string(test_support::unused_port()) + "/v1";
    const auto [ok, text, secs] = AiClient(conf, kQuick).test_connection();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind("ConnectionError: ", 0), 0u) << text;
}

// ---- grading ----

TEST_F(AiClientTest, GradeRepliesAreReadLikeThis) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<int> score;  // nullopt: no grade at all
        std::string verdict, comment;
    };
    // The text around the braces is dropped before parsing. Scores are cut to whole numbers (87.9
    // gives 87) and held within 0 to 100, so 120 becomes 100 and -5 becomes 0. A quoted "75" still
    // counts, but a list or a missing score gives 0, and missing texts stay empty. Two objects
    // give no grade, as the text from the first brace to the last is not one JSON value.
    const std::vector<Case> cases = {
        {"words around the object, score truncated",
         "好的，评分如下：{\"score\": 87.9, \"verdict\": \"基本对\", \"comment\": \"漏了单位\"} 以上。", 87, "基本对",
         "漏了单位"},
        {"above 100", R"({"score":120,"verdict":"对","comment":""})", 100, "对", ""},
        {"below 0", R"({"score":-5,"verdict":"不对","comment":"错"})", 0, "不对", "错"},
        {"missing score, values trimmed", R"({"verdict":"  对 ","comment":" 好\n"})", 0, "对", "好"},
        {"score of another type", R"({"score":[90],"verdict":"对"})", 0, "对", ""},
        {"quoted score", R"({"score":"75","verdict":"基本对"})", 75, "基本对", ""},
        {"over several lines", "```json\n{\n  \"score\": 60,\n  \"verdict\": \"基本对\",\n  \"comment\": \"不全\"\n}\n```",
         60, "基本对", "不全"},
        {"no braces", "得分 90，对", std::nullopt, "", ""},
        {"braces around no JSON", "{得分 90}", std::nullopt, "", ""},
        {"closing brace first", "} 90 {", std::nullopt, "", ""},
        {"two objects", R"({"score":1} and {"score":2})", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.push(ChatReply::completion(c.reply));
        const auto grade = AiClient(cfg()).grade_answer("q", "r", "m");
        // Stops on a mismatch, so after the next line both the grade and the expected score are
        // known to be there.
        ASSERT_EQ(grade.has_value(), c.score.has_value());
        if (!grade) continue;
        EXPECT_EQ(grade->score, *c.score);
        EXPECT_EQ(grade->verdict, c.verdict);
        EXPECT_EQ(grade->comment, c.comment);
        EXPECT_GE(grade->cost, 0.0);
    }
}

TEST_F(AiClientTest, GradingRequestFailuresPropagate) {
    server.push(ChatReply::error_status(400, "bad request"));
    // An empty grade stands for a reply that could not be read; a request that failed is thrown
    // instead, so the caller can tell the two apart.
    EXPECT_THROW(AiClient(cfg()).grade_answer("q", "r", "m"), net::Error);
}

}  // namespace
