#pragma once
// A strict fake of an OpenAI-compatible chat-completions server: a real HTTP
// server on 127.0.0.1 (ephemeral port) on its own threads. It checks every
// request (method, path, Authorization, the JSON fields and their types),
// records it, and answers from a script of replies: streamed answers with a
// usage chunk, whole completions, error statuses, raw bytes, stalls.
//
// A request that breaks the rules gets a 400 and is listed in violations();
// a wrong key gets a 401 like a real server. Neither consumes the script.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/json.h"

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Json json;  // the parsed body; null when it is not JSON

    std::string header(const std::string& name) const;  // any case; "" when absent
};

struct ChatReply {
    enum class Type {
        Stream,      // text/event-stream of chat.completion.chunk objects
        Completion,  // one chat.completion object
        Status,      // `status` with `body` (application/json)
        Raw,         // `pieces` written as they are, the status line included
        Stall,       // read the request, answer nothing, hold the connection
    };
    // How a stream or raw reply ends.
    enum class End {
        Done,   // "data: [DONE]", then the end of the body (streams only)
        Eof,    // the end of the body without [DONE]; raw: close
        Drop,   // close the connection in the middle of the body
        Stall,  // send nothing more and hold the connection until the client leaves
        // Streams only:
        Cut,            // the end of the body right after the fragments: no finish_reason, no [DONE]
        DoneHold,       // [DONE], then the connection held open, silent, until the client leaves
        DoneKeepAlive,  // [DONE], then ": keep-alive" every 20 ms until the client leaves
                        // (after 5 s the connection is dropped)
    };
    // When a stream carries a usage chunk.
    enum class Usage { Asked, Always, Never };

    Type type = Type::Stream;
    // Silence before the reply begins (a slow model).
    std::chrono::milliseconds delay{0};

    // Stream
    std::vector<std::string> fragments;
    Usage usage = Usage::Asked;      // Asked: only with stream_options.include_usage, as OpenAI does
    bool usage_with_choices = true;  // false: a relay's usage chunk without "choices"
    long long prompt_tokens = 21, completion_tokens = 13, total_tokens = 34;
    bool crlf = false;               // CRLF line ends
    bool comments = false;           // ": keep-alive" comment lines between events
    bool split = false;              // every event in several writes, cut inside lines
    End end = End::Done;

    // Stream / Completion / Status: the body gzip-compressed (Content-Encoding:
    // gzip), a stream flushed after every write.
    bool gzip = false;

    // Completion / Status / Raw
    std::string content;             // Completion: the message content
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Status: more header lines
    std::vector<std::string> pieces;

    static ChatReply stream(std::vector<std::string> fragments);
    static ChatReply completion(std::string content);
    static ChatReply error_status(int status, std::string message);  // {"error": {"message": ...}}
    static ChatReply status_body(int status, std::string body);
    static ChatReply raw(std::vector<std::string> pieces, End end = End::Eof);
    static ChatReply stall();
};

class FakeChatServer {
public:
    explicit FakeChatServer(std::string api_key = "sk-test-key", std::string path = "/v1/chat/completions");
    ~FakeChatServer();
    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/v1": the endpoint without "/chat/completions".
    std::string base_url() const;
    std::string url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
    const std::string& api_key() const { return api_key_; }

    void push(ChatReply reply);         // the next reply, in order
    void set_default(ChatReply reply);  // when the script is empty (else: 500 and a violation)

    // Requests for `old_path` get `status` (301, 302, 307 or 308) with the
    // endpoint's address as Location, before any check and without using the
    // script: a service that has moved. They are recorded like any other.
    void move_from(std::string old_path, int status = 308);
    // Answer 400 to every request that carries stream_options.
    void reject_stream_options(bool on = true);
    // Off: no chat rules and no key check, for plain HTTP tests.
    void set_chat_checks(bool on);

    std::vector<RecordedRequest> requests() const;
    std::vector<std::string> violations() const;

    // Blocks until `n` requests have been recorded; false when the server
    // stops or `timeout` passes first.
    [[nodiscard]] bool wait_for_requests(size_t n,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void accept_loop();
    void serve(int fd);
    void answer(int fd, const RecordedRequest& req, const ChatReply& reply);
    std::vector<std::string> check(const RecordedRequest& req) const;
    bool send_all(int fd, const std::string& bytes) const;
    void hold(int fd) const;
    // Calls send_one every 20 ms until it fails, the client leaves, the
    // server stops or 5 s have passed.
    void keep_alive(int fd, const std::function<bool()>& send_one) const;

    std::string api_key_;
    std::string path_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::deque<ChatReply> script_;
    std::optional<ChatReply> default_;
    std::map<std::string, int> moved_;  // old path -> redirect status
    bool reject_stream_options_ = false;
    bool chat_checks_ = true;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> violations_;

    std::thread acceptor_;
    std::vector<std::thread> handlers_;  // guarded by mu_
};

// A loopback port that nothing listens on (bound, read back, closed).
int unused_port();

// `data` as one gzip member.
std::string gzip(const std::string& data);

}  // namespace test_support
