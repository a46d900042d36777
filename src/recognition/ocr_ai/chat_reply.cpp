/*
 * Turns the bytes of a chat reply into answer text, token counts and an end state, or into a
 * net::Error with advice. Bytes given to feed go through the SSE reader, which calls on_event;
 * that updates usage and completion and hands text to add, which grows the answer before calling
 * the listener. Until the first event the raw bytes are also kept, so finish can parse them as one
 * JSON completion. Call finish after the last feed: it alone detects a reply that broke off.
 */
#include "ocr_ai/chat_reply.h"

#include <utility>

#include "net/error.h"
#include "net/http.h"

namespace ocr_ai {

namespace {

// A streamed answer is read as a completion only up to this size.
constexpr size_t kMaxWholeBody = 4 << 20;

// These texts are thrown as they stand; unlike server messages they hold no outside text, so they
// are not passed through redact.
constexpr const char* kNoChoice = "服务的回答里没有答案（没有 choices）：检查 API 端点和模型名";
constexpr const char* kBadChunk = "回答的数据流读不懂：检查 API 端点是不是 OpenAI 兼容的接口";
constexpr const char* kCutOff = "回答没传完连接就断了（没有收到结束标记）：检查网络，或稍后再试";
constexpr const char* kNothing = "服务什么也没回就结束了：检查 API 端点和网络，或稍后再试";
constexpr const char* kNotStream =
    "服务的回答既不是数据流也不是 JSON（可能是一个网页）：检查 API 端点是不是 OpenAI 兼容的地址（一般以 /v1 结尾）";

// A body that names an error of its own, even with a 200 status.
[[noreturn]] void throw_api_error(std::string_view body, const std::string& key) {
    std::string said = net::server_error_message(body);
    if (said.empty()) said = "服务报告了一个错误，没说原因";
    throw net::Error(net::Kind::APIError, net::redact(said, {key}));
}

// A null "error" counts as no error, so a reply with "error": null beside its choices is still
// read.
bool has_error(const Json& j) {
    const auto it = j.find("error");
    return it != j.end() && !it->is_null();
}

// The pointer leads into `j` and is valid only while `j` lives and is unchanged.
const Json* first_choice(const Json& j) {
    const auto choices = j.find("choices");
    if (choices == j.end() || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return nullptr;
    return &choices->front();
}

// `part` is "message" in a whole completion and "delta" in a streamed chunk. A null choice gives
// "", so a chunk without choices adds no text.
std::string content_of(const Json* choice, const char* part) {
    if (!choice) return {};
    const auto inner = choice->find(part);
    if (inner == choice->end()) return {};
    return json::str_of(*inner, "content");
}

// Looks through the whole choices array, though text is taken from the first one only. A null or
// empty reason does not count as an ending.
bool has_finish_reason(const Json& chunk) {
    const auto choices = chunk.find("choices");
    if (choices == chunk.end() || !choices->is_array()) return false;
    for (const Json& c : *choices) {
        if (!c.is_object()) continue;
        const auto reason = c.find("finish_reason");
        if (reason != c.end() && reason->is_string() && !reason->get<std::string>().empty()) return true;
    }
    return false;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string completion_content(const Json& j, std::string_view body, const std::string& key) {
    // An error beside choices is let through here, while on_event throws for an error in a chunk
    // whether or not it has choices.
    if (has_error(j) && !j.contains("choices")) throw_api_error(body, key);
    // Without a first choice there is no reply to take: any JSON answer
    // (a wrong URL, a filtered request) must not pass for a working model.
    const Json* choice = first_choice(j);
    if (!choice) throw net::Error(net::Kind::BadResponseError, kNoChoice);
    return net::redact(content_of(choice, "message"), {key});
}

std::optional<TokenUsage> usage_of(const Json& j) {
    const auto usage = j.find("usage");
    if (usage == j.end() || !usage->is_object()) return std::nullopt;
    return TokenUsage{json::int_of(*usage, "prompt_tokens"), json::int_of(*usage, "completion_tokens"),
                      json::int_of(*usage, "total_tokens")};
}

// The reader's callback captures `this`, so the object must stay at one address while the reader
// can call it.
ChatStream::ChatStream(std::string key, FragmentFn on_fragment)
    : key_(std::move(key)),
      on_fragment_(std::move(on_fragment)),
      reader_([this](const net::SseEvent& ev) { on_event(ev); }) {}

bool ChatStream::feed(std::string_view bytes) {
    if (done_) return false;
    // Bytes are kept before the reader sees them, because only the reader can tell whether they
    // hold an event. Past 4 MiB (4 << 20) the copy is dropped, but events are still read.
    if (!seen_chunk_ && !body_too_long_) {
        if (body_.size() + bytes.size() > kMaxWholeBody) {
            body_too_long_ = true;
            body_.clear();
        } else {
            body_.append(bytes);
        }
    }
    reader_.feed(bytes);
    return !done_;
}

void ChatStream::finish() {
    if (done_) return;
    // The reader may still deliver a last event here, so completeness is judged only afterwards.
    reader_.finish();
    if (complete()) return;
    // Must come before the tests on body_, which the first event emptied; a broken stream would
    // otherwise be reported as an empty reply.
    if (seen_chunk_) throw net::Error(net::Kind::ConnectionError, kCutOff);
    if (body_too_long_) throw net::Error(net::Kind::BadResponseError, kNotStream);
    if (blank(body_)) throw net::Error(net::Kind::ConnectionError, kNothing);
    // No event at all: a server that ignores `stream` sends one completion.
    const auto j = json::parse(body_);
    if (!j || !j->is_object()) throw net::Error(net::Kind::BadResponseError, kNotStream);
    const std::string content = completion_content(*j, body_, key_);
    if (const auto usage = usage_of(*j)) usage_ = usage;
    finished_ = true;
    add(content);
}

void ChatStream::on_event(const net::SseEvent& ev) {
    if (done_) return;
    if (ev.done()) {
        done_ = true;
        return;
    }
    if (!seen_chunk_) {
        seen_chunk_ = true;
        // Swapping with a new string gives up the buffer, which clear() need not do.
        std::string().swap(body_);
    }
    // Scrubbing before parsing means that both the fragments and the error texts below come from
    // scrubbed data.
    const std::string data = net::redact(ev.data, {key_});
    if (ev.event == "error") throw_api_error(data, key_);
    const auto chunk = json::parse(data);
    if (!chunk || !chunk->is_object()) throw net::Error(net::Kind::BadResponseError, kBadChunk);
    if (has_error(*chunk)) throw_api_error(data, key_);

    // A later usage chunk replaces an earlier one.
    if (const auto usage = usage_of(*chunk)) usage_ = usage;
    // Sets finished_ but not done_, so feed goes on accepting bytes and a usage chunk that follows
    // the finish_reason is still counted.
    if (has_finish_reason(*chunk)) finished_ = true;
    add(content_of(first_choice(*chunk), "delta"));
}

void ChatStream::add(const std::string& fragment) {
    if (fragment.empty()) return;
    answer_ += fragment;
    if (on_fragment_) on_fragment_(fragment);
}

}  // namespace ocr_ai
