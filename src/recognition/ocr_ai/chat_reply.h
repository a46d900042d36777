#pragma once
// Reading what a chat-completions service answers: one whole completion,
// or a streamed answer as its bytes arrive. Both scrub the key from what
// they pass on and say in Chinese what to check when the answer is unusable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "net/sse.h"
#include "ocr_ai/ai_client.h"

namespace ocr_ai {

// The message content of the first choice of a whole completion `j` (read
// from `body`); "" when it has none. Throws net::Error: APIError for an
// error the body reports, BadResponseError when there is no choice.
std::string completion_content(const Json& j, std::string_view body, const std::string& key);

// Token counts of a `usage` object of `j`; nullopt when it has none.
std::optional<TokenUsage> usage_of(const Json& j);

// One streamed answer. An answer is whole only when the stream said so:
// the "[DONE]" marker, or a choice with a finish_reason. A server that
// ignores `stream` and sends one JSON completion is read as well.
class ChatStream final {
public:
    using FragmentFn = std::function<void(const std::string&)>;

    // `key` is scrubbed from every fragment ("" scrubs nothing).
    ChatStream(std::string key, FragmentFn on_fragment);

    // The next bytes of the body. False once "[DONE]" has come: nothing after
    // it belongs to the answer, so the transfer may end there. Throws
    // net::Error for an error the stream reports or a chunk it cannot read.
    bool feed(std::string_view bytes);

    // The body has ended. Throws net::Error when it did not bring a whole
    // answer: ConnectionError when it broke off or was empty,
    // BadResponseError when it was neither a stream nor a completion.
    void finish();

    bool complete() const { return done_ || finished_; }
    // The fragments so far, joined.
    const std::string& answer() const { return answer_; }
    const std::optional<TokenUsage>& usage() const { return usage_; }

private:
    void on_event(const net::SseEvent& ev);
    void add(const std::string& fragment);

    std::string key_;
    FragmentFn on_fragment_;
    net::SseReader reader_;
    std::string answer_;
    std::optional<TokenUsage> usage_;
    std::string body_;          // the bytes while no event has come
    bool body_too_long_ = false;
    bool seen_chunk_ = false;   // an event other than "[DONE]"
    bool done_ = false;         // "[DONE]"
    bool finished_ = false;     // a finish_reason, or a whole completion
};

}  // namespace ocr_ai
