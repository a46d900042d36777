/*
 * Asks an OpenAI-compatible chat endpoint for answers, connection checks and grades, building each
 * request from the settings record. Text and picture questions both end in stream(), which feeds
 * arriving bytes to a ChatStream and may send the request a second time in a plainer form. The
 * connection test and grading go through complete(), which waits for one whole JSON reply. Both
 * paths build their request with chat_request() and run it inside advised(), which adds advice to
 * HTTP refusals. last_usage_ is the one member a call changes.
 */
#include "ocr_ai/ai_client.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "config_store/data_folder.h"
#include "config_store/settings.h"
#include "net/error.h"
#include "net/http.h"
#include "ocr_ai/chat_reply.h"
#include "unicode/code_points.h"

namespace ocr_ai {

namespace {

using Clock = std::chrono::steady_clock;

// Sent when no key is configured: local servers such as Ollama accept any.
constexpr const char* kPlaceholderKey = "solvara";

// Limit for the longer side of a picture, in pixels; jpeg_data_url shrinks larger ones before
// encoding.
constexpr int kMaxImageSide = 1600;
constexpr int kJpegQuality = 88;

const std::string& system_prompt() {
    static const std::string s =
        "【系统规则】你是一个专业的解题助手，回答用户问题时请遵守：\n"
        "1. 只针对题目作答，不寒暄不废话；\n"
        "2. 优先从用户导入的“学习资料库”中寻找答案和解题方法并作答；若资料库中没有相关答案，再结合你自己的知识解答；\n"
        "3. 回答顺序固定为：① 第一行必须是答案本身，格式固定为“答案：…”——选择题写成“答案：X 选项原文”"
        "（如“答案：B 下降的直线”，选项原文尽量短，方便核对）；填空题按顺序写出每个空的答案、用“、”分隔；"
        "判断题写“对”或“错”；简答题/计算题写结论或最终结果；② 接着给简要解析（1~2 句，讲清为什么）；"
        "③ 最后给分步骤解析。**严禁复述、重写或引用题干**（不要出现“题目：…”“根据题意…”或把原题抄一遍）；\n"
        "4. 用简洁中文回答。";
    return s;
}

constexpr const char* kImageSystemPrompt = "你是严谨的解题助手。直接看图片里的题目作答。";
// Separates the user's configured prompt from the recognised question inside the single user
// message that solve() sends.
constexpr const char* kQuestionMarker = "—— 识别到的题目文字 ——";
constexpr const char* kTestPrompt = "只回复两个字：可用";

// The keys asked for here are the ones grade_answer reads back, so a renamed key has to change in
// both places. Otherwise the score silently becomes 0, or the text stays empty.
const std::string& grade_prompt() {
    static const std::string s =
        "你是严格的阅卷老师。对比学生答案和参考答案，给 0-100 的得分。\n"
        "规则：允许等价表述（近义词、单位换算、分数与小数、顺序不同、多写不扣分）；\n"
        "完全正确=100；核心对但有漏/多余=60-90；方向对但不完整=30-59；错误或空白=0。\n"
        "只输出一行 JSON，不要任何其他文字："
        R"({"score":0-100,"verdict":"对|基本对|不对","comment":"不超过40字"})";
    return s;
}

std::string trimmed(const std::string& s) { return unicode::ss(unicode::qs(s).trimmed()); }

std::string cut(const std::string& s, int n) { return unicode::ss(unicode::cp_left(unicode::qs(s), n)); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// For the Authorization header, so it falls back to the placeholder. Code that hides the key from
// messages uses secret_key instead.
std::string api_key(const Json& cfg) {
    const std::string key = config_store::key::api_key(cfg);
    return key.empty() ? kPlaceholderKey : key;
}

// Only a configured key is a secret; scrubbing the public placeholder would
// garble messages that happen to contain the word.
std::string secret_key(const Json& cfg) { return config_store::key::api_key(cfg); }

// The way OpenAI-compatible clients join it: base without trailing "/".
std::string endpoint(const Json& cfg) {
    std::string base = config_store::key::base_url(cfg);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/chat/completions";
}

net::Request chat_request(const Json& cfg, const Json& body, bool stream, const ClientOptions& options,
                          Clock::time_point deadline) {
    const std::string key = api_key(cfg);
    net::Request r;
    r.method = "POST";
    r.url = endpoint(cfg);
    r.headers = {
        {"Authorization", "Bearer " + key},
        {"Content-Type", "application/json"},
        {"Accept", stream ? "text/event-stream" : "application/json"},
        {"User-Agent", std::string(config_store::BRAND) + "/" + config_store::APP_VERSION},
    };
    // The replace handler swaps invalid UTF-8 for U+FFFD. With the default handler, dump would
    // throw on recognised text that holds a broken byte.
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    r.timeout = options.timeout;
    r.max_retries = std::max(0, options.max_retries);
    r.retry_delay = options.retry_delay;
    // The deadline is a fixed point in time, not a duration, so two requests given the same one
    // share the time that is left.
    r.deadline = deadline;
    r.pause = options.pause;
    r.cancelled = options.cancelled;
    // Relays move endpoints; libcurl keeps the key to the same host.
    r.follow_redirects = true;
    r.secrets = {secret_key(cfg)};
    return r;
}

// The content is either a plain string or an array of parts, as the picture question needs.
Json message(const char* role, Json content) { return Json{{"role", role}, {"content", std::move(content)}}; }

// Answers that are not what an OpenAI-compatible service sends, and what to check.
constexpr const char* kNotJson = "服务的回答不是 JSON：检查 API 端点是不是 OpenAI 兼容的地址（一般以 /v1 结尾）";
constexpr const char* kEmptyReply = "模型回了空内容：检查模型名，或换一个模型再试";

// Thrown by the stream's reader at "[DONE]" to end the transfer there: a
// server may keep the connection open (silent, or with keep-alives) after it.
struct EndOfAnswer {};

// What a user can do about a refused request, after the server's own words.
std::string status_advice(int status) {
    if (status == 401 || status == 403) return "（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）";
    if (status == 404) return "（地址或模型名不对：检查 API 端点和模型）";
    if (status == 429) return "（请求太频繁或额度用完：稍后再试，或检查账户余额）";
    if (status >= 500) return "（服务那边出错了：稍后再试）";
    return "（服务拒绝了这个请求：检查 API 端点、模型和 Key）";
}

// Runs a request; a refused one is reported with what to check.
template <class Call>
void advised(Call&& call) {
    // The error is rebuilt with its status, server message and retry time intact, since stream()
    // still reads the status and retry time to decide on its second try. Other kinds of
    // net::Error, and EndOfAnswer, pass through untouched.
    try {
        call();
    } catch (const net::Error& e) {
        if (e.kind() != net::Kind::HTTPError) throw;
        throw net::Error(net::Kind::HTTPError, e.message() + status_advice(e.status()), e.status(), e.server_message(),
                         e.retry_after());
    }
}

std::string jpeg_data_url(const QImage& image) {
    // A null image stays null after conversion, so this one check covers both an empty screenshot
    // and a failed conversion.
    QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) throw std::invalid_argument("截图是空的，没法交给视觉模型");
    const int longer = std::max(rgb.width(), rgb.height());
    if (longer > kMaxImageSide) {
        const double scale = static_cast<double>(kMaxImageSide) / longer;
        // At least one pixel is kept on each side: 3200 x 1000 becomes 1600 x 500, but in 5000 x 2
        // the height would truncate from 0.64 to 0, and scaling to that gives a null image.
        const int w = std::max(1, static_cast<int>(rgb.width() * scale));
        const int h = std::max(1, static_cast<int>(rgb.height() * scale));
        rgb = rgb.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(rgb))
        throw std::invalid_argument("截图编码成 JPEG 失败（" + writer.errorString().toStdString() + "）");
    return "data:image/jpeg;base64," + bytes.toBase64().toStdString();
}

// A value as text for the grade record: strings as they are, other values
// in their JSON spelling, nothing for null.
std::string text_of(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return trimmed(it->get<std::string>());
    return trimmed(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Anything that is not a finite number, or a string spelling one, counts as 0, so a grade without
// a usable score is still returned with its verdict and comment.
int score_of(const Json& obj) {
    const auto it = obj.find("score");
    if (it == obj.end()) return 0;
    double v = 0.0;
    if (it->is_number()) {
        v = it->get<double>();
    } else if (it->is_string()) {
        // Models now and then quote the number.
        bool ok = false;
        v = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) return 0;
    } else {
        return 0;
    }
    // A string such as "nan" or "inf" can parse as a double, and converting it to int would be
    // undefined.
    if (!std::isfinite(v)) return 0;
    // Clamped while still a double, so a huge value cannot overflow the int: 87.9 gives 87, 120
    // gives 100 and -5 gives 0.
    return static_cast<int>(std::clamp(std::trunc(v), 0.0, 100.0));
}

}  // namespace

AiClient::AiClient(Json cfg, ClientOptions options) : cfg_(std::move(cfg)), options_(options) {}

std::pair<std::string, double> AiClient::solve(const std::string& question, const DeltaFn& on_delta) {
    const std::string user =
        trimmed(config_store::key::prompt(cfg_)) + "\n\n" + kQuestionMarker + "\n" + question;
    const Json messages = Json::array({message("system", system_prompt()), message("user", user)});
    const auto start = Clock::now();
    return stream(config_store::key::model(cfg_), messages, on_delta, start);
}

std::pair<std::string, double> AiClient::solve_image(const QImage& image, const DeltaFn& on_delta) {
    // Encoded before the clock starts, so an image that cannot be encoded throws before any
    // request, and the reported seconds leave the encoding out.
    const std::string url = jpeg_data_url(image);
    const Json parts = Json::array({
        Json{{"type", "text"}, {"text", trimmed(config_store::key::prompt(cfg_))}},
        Json{{"type", "image_url"}, {"image_url", Json{{"url", url}}}},
    });
    const Json messages = Json::array({message("system", kImageSystemPrompt), message("user", parts)});
    const auto start = Clock::now();
    // A blank vision model, spaces included, falls back to the ordinary model.
    std::string model = trimmed(config_store::key::vision_model(cfg_));
    if (model.empty()) model = config_store::key::model(cfg_);
    return stream(model, messages, on_delta, start);
}

std::pair<std::string, double> AiClient::stream(const std::string& model, const Json& messages,
                                                 const DeltaFn& on_delta, Clock::time_point start) {
    // Cleared first, so a call that fails does not leave the previous answer's counts behind.
    last_usage_.reset();
    const std::string key = secret_key(cfg_);
    // Both tries share one limit: a silent server costs the time-out once.
    const auto deadline = start + options_.timeout;
    bool started = false;  // a body byte of the current attempt arrived

    auto request = [&](bool with_usage) {
        Json body = {
            {"model", model},
            {"messages", messages},
            {"temperature", config_store::key::temperature(cfg_)},
            {"max_tokens", config_store::key::max_tokens(cfg_)},
            {"stream", true},
        };
        // This field asks the server for token counts at the end of the stream. The second try
        // goes without it, so its answer may come with no usage.
        if (with_usage) body["stream_options"] = Json{{"include_usage", true}};
        return chat_request(cfg_, body, true, options_, deadline);
    };
    auto attempt = [&](const net::Request& req) {
        // Each attempt gets a fresh reader, so nothing parsed in a failed first try can leak into
        // the second answer.
        ChatStream reading(key, on_delta);
        started = false;
        try {
            advised([&] {
                net::request_stream(req, [&](std::string_view bytes) {
                    started = true;
                    // The exception leaves request_stream and advised, skips finish() and lands in
                    // the empty handler below, which treats it as a normal end.
                    if (!reading.feed(bytes)) throw EndOfAnswer{};
                });
            });
            reading.finish();
        } catch (const EndOfAnswer&) {
        } catch (const net::Error&) {
            // What breaks after the answer said it was complete (the usage
            // chunk, the end marker) costs nothing.
            if (!reading.complete()) throw;
        }
        // Also reached when the transfer broke after a complete answer, in which case the counts
        // may never have arrived.
        if (reading.usage()) last_usage_ = reading.usage();
        return reading.answer();
    };

    std::string answer;
    try {
        // The first try asks for usage counts. Once a body byte has arrived there is no second
        // try, because fragments may already have reached on_delta and would be delivered twice.
        answer = attempt(request(true));
    } catch (const net::Error& e) {
        // Only a request that never got going is sent again, without the
        // field that some servers reject, and only while time is left.
        if (started || Clock::now() >= deadline) throw;
        const net::Request second = request(false);
        // A plain refusal such as 400 skips this wait and is repeated at once, since the extra
        // field may be its cause.
        if (e.kind() == net::Kind::HTTPError && net::transient_status(e.status())) {
            // A busy or limited server is given the next pause of the backoff.
            const auto pause = std::max(options_.retry_delay * (1 << std::clamp(options_.max_retries, 0, 8)),
                                        e.retry_after());
            // Waiting past the deadline would leave no time for the request, so the first error is
            // reported now.
            if (Clock::now() + pause >= deadline) throw;
            if (!net::pause_for_retry(second, pause)) throw net::Error(net::Kind::ConnectionError, "请求已取消");
        }
        answer = attempt(second);
    }
    // An answer with no text is no answer: it must not be shown or kept.
    answer = trimmed(net::redact(answer, {key}));
    if (answer.empty()) throw net::Error(net::Kind::BadResponseError, kEmptyReply);
    // The seconds run from the caller's start, so they include a failed first try and the pause
    // after it.
    return {answer, seconds_since(start)};
}

std::string AiClient::complete(const Json& body) {
    net::Response resp;
    advised([&] { resp = net::request(chat_request(cfg_, body, false, options_, Clock::now() + options_.timeout)); });
    // A gateway's HTML page or a bare JSON value ends here as kNotJson; completion_content
    // receives only an object.
    const auto j = json::parse(resp.body);
    if (!j || !j->is_object()) throw net::Error(net::Kind::BadResponseError, kNotJson);
    return completion_content(*j, resp.body, secret_key(cfg_));
}

std::tuple<bool, std::string, double> AiClient::test_connection() {
    const auto start = Clock::now();
    // Whatever goes wrong becomes a false result with text to show. net::Error is caught first so
    // that its own text() is used, while other exceptions give their what().
    try {
        const Json body = {
            {"model", config_store::key::model(cfg_)},
            {"messages", Json::array({message("user", kTestPrompt)})},
            {"temperature", 0},
            {"max_tokens", 8},
        };
        const std::string reply = trimmed(complete(body));
        // complete() can return blank text without throwing, so this is checked here and worded
        // with the same message that stream() uses.
        if (reply.empty())
            return {false, net::Error(net::Kind::BadResponseError, kEmptyReply).text(), seconds_since(start)};
        return {true, "连接成功 · 模型回：" + reply, seconds_since(start)};
    } catch (const net::Error& e) {
        return {false, e.text(), seconds_since(start)};
    } catch (const std::exception& e) {
        return {false, std::string("Error: ") + e.what(), seconds_since(start)};
    }
}

std::optional<Grade> AiClient::grade_answer(const std::string& question, const std::string& reference,
                                            const std::string& mine) {
    // The lengths are capped to bound the prompt, with the student's answer held to half the limit
    // of the other two.
    const std::string user = "题目：" + cut(trimmed(question), 800) + "\n\n参考答案：" +
                             cut(trimmed(reference), 800) + "\n\n学生答案：" + cut(trimmed(mine), 400);
    const Json body = {
        {"model", config_store::key::model(cfg_)},
        {"messages", Json::array({message("system", grade_prompt()), message("user", user)})},
        {"temperature", 0},
        {"max_tokens", 200},
    };
    const auto start = Clock::now();
    const std::string reply = trimmed(complete(body));

    // Taking the text from the first "{" to the last "}" drops a code fence or remarks that a
    // model puts around the object despite the prompt. Braces in those remarks would widen the
    // span, and the parse then fails into nullopt.
    const size_t open = reply.find('{');
    const size_t close = reply.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    const auto obj = json::parse(std::string_view(reply).substr(open, close - open + 1));
    if (!obj || !obj->is_object()) return std::nullopt;

    Grade g;
    g.score = score_of(*obj);
    g.verdict = text_of(*obj, "verdict");
    g.comment = text_of(*obj, "comment");
    g.cost = seconds_since(start);
    return g;
}

}  // namespace ocr_ai
