/*
 * Runs a loopback HTTP server that takes one request per connection, records it, picks a reply and
 * writes it out byte by byte as a chat-completions service would. An acceptor thread gives each
 * connection its own handler thread, which reads the request, chooses the reply while holding the
 * mutex, and sends it after letting go. Script, default reply, redirects, switches, recorded
 * requests and violations are shared under that mutex. Stopping works through a pipe that the
 * blocking polls also watch: one byte is written and left unread, so they all wake. Helpers
 * validate request bodies and build chunked, gzip and event-stream output.
 */
#include "fake_chat_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

namespace test_support {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Blank input gives "". CR and LF are stripped only at the end, so " \tabc \r" becomes "abc".
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A status without an entry still gets a phrase, so 418 goes out as "418 Status".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 408: return "Request Timeout";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Stays on one line, which an event needs because a line break would end its "data:" field.
// Invalid UTF-8 is replaced instead of throwing, since an exception leaving a handler thread would
// end the process.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string error_body(const std::string& message, const char* type = "invalid_request_error") {
    return dump(Json{{"error", Json{{"message", message}, {"type", type}}}});
}

// Frames data for chunked transfer with its size in hex: "hello" becomes "5\r\nhello\r\n", and 26
// bytes start with "1a". Empty data would give "0\r\n\r\n", the mark that ends the body, so
// callers must not pass it for an ordinary piece.
std::string chunked(const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// A short gap that gives the client time to read one write before the next arrives; without it
// neighbouring pieces could be read together.
void pause_between_writes() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

// A gzip member written in pieces, each flushed so that it can be read at once.
class GzipWriter {
public:
    GzipWriter() {
        // Window bits 15 is the largest window; adding 16 makes zlib write a gzip header and
        // trailer instead of the zlib ones.
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~GzipWriter() { deflateEnd(&z_); }
    // A copy would share the stream's internal state, and both destructors would then free it.
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // A sync flush pushes out everything given so far, so the client can decompress this piece at
    // once, while the member stays open for more.
    std::string write(const std::string& data) { return run(data, Z_SYNC_FLUSH); }
    // Writes the last block and the gzip trailer. Nothing can be written after it.
    std::string finish() { return run({}, Z_FINISH); }

private:
    // Compresses data and collects the output in 4096-byte steps. A full buffer means more may be
    // waiting, so it goes round again: 5000 bytes of output take one full pass and one of 904,
    // which leaves room and ends the loop.
    std::string run(const std::string& data, int flush) {
        // zlib only reads the input, but next_in is not const in its default interface, hence the
        // const_cast.
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        std::string out;
        char buf[4096];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            deflate(&z_, flush);
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0);
        return out;
    }

    // Zeroed so that the allocator fields are null, which makes deflateInit2 use zlib's own
    // allocation.
    z_stream z_{};
};

// Looks at length and alphabet only: "AAA=" passes, "AAA" fails because 3 is not a multiple of 4.
// Empty fails too, so an image URL without data is refused.
bool is_base64(const std::string& s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
    return true;
}

// Expects m to be an object that has "content", because the const operator[] must not be used on a
// missing key; check() makes sure of it. Faults are appended to out with their position, such as
// "messages[2].content[0]", and the loop goes on to the next part, so one request can report
// several.
void check_content(const Json& m, const std::string& role, const std::string& where,
                   std::vector<std::string>& out) {
    const Json& content = m["content"];
    if (content.is_string()) return;
    // Only the user role may send an array of parts; for system and assistant a plain string is
    // the sole accepted form.
    if (role != "user" || !content.is_array() || content.empty()) {
        out.push_back(where + ".content must be a string (or, for user, a non-empty array of parts)");
        return;
    }
    for (size_t i = 0; i < content.size(); ++i) {
        const Json& part = content[i];
        const std::string at = where + ".content[" + std::to_string(i) + "]";
        if (!part.is_object() || !part.contains("type") || !part["type"].is_string()) {
            out.push_back(at + " must be an object with a text type");
            continue;
        }
        const std::string type = part["type"].get<std::string>();
        if (type == "text") {
            if (part.size() != 2 || !part.contains("text") || !part["text"].is_string())
                out.push_back(at + " text part must be {type, text: string}");
        } else if (type == "image_url") {
            // The exact size refuses extra keys beside type and image_url. Inside the image_url
            // object only "url" is examined, so other members there pass.
            if (part.size() != 2 || !part.contains("image_url") || !part["image_url"].is_object()) {
                out.push_back(at + " image part must be {type, image_url: object}");
                continue;
            }
            const Json& img = part["image_url"];
            if (!img.contains("url") || !img["url"].is_string()) {
                out.push_back(at + ".image_url.url must be a string");
                continue;
            }
            const std::string url = img["url"].get<std::string>();
            const std::string prefix = "data:image/jpeg;base64,";
            // rfind at position 0 is a starts-with test. It must come first: substr throws when
            // the prefix is longer than the URL.
            if (url.rfind(prefix, 0) != 0 || !is_base64(url.substr(prefix.size())))
                out.push_back(at + ".image_url.url must be a JPEG data URL");
        } else {
            out.push_back(at + " has unknown type " + type);
        }
    }
}

}  // namespace

// Lowers the name because serve() stores the keys in lower case. A missing header and an empty one
// look the same to the caller.
std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

ChatReply ChatReply::stream(std::vector<std::string> fragments) {
    ChatReply r;
    r.type = Type::Stream;
    r.fragments = std::move(fragments);
    return r;
}

ChatReply ChatReply::completion(std::string content) {
    ChatReply r;
    r.type = Type::Completion;
    r.content = std::move(content);
    return r;
}

// The status picks the error type: 503 gives "server_error", while 429 or 404 gives
// "invalid_request_error".
ChatReply ChatReply::error_status(int status, std::string message) {
    return status_body(status, error_body(message, status >= 500 ? "server_error" : "invalid_request_error"));
}

ChatReply ChatReply::status_body(int status, std::string body) {
    ChatReply r;
    r.type = Type::Status;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Nothing is added to the pieces on the way out, so they must carry their own status line, headers
// and framing. Of the end values only Stall changes anything here; with the others the connection
// closes after the last piece.
ChatReply ChatReply::raw(std::vector<std::string> pieces, End end) {
    ChatReply r;
    r.type = Type::Raw;
    r.pieces = std::move(pieces);
    r.end = end;
    return r;
}

ChatReply ChatReply::stall() {
    ChatReply r;
    r.type = Type::Stall;
    return r;
}

// The socket is listening and port_ is known before the acceptor starts, so a client may connect
// as soon as the constructor returns. The thread comes last because it uses the pipe and the
// socket straight away.
FakeChatServer::FakeChatServer(std::string api_key, std::string path)
    : api_key_(std::move(api_key)), path_(std::move(path)) {
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;  // ephemeral, read back below
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0)
        throw std::runtime_error("bind/listen failed");
    // Binding to port 0 lets the kernel choose; getsockname then fills in the number it chose.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The acceptor is joined first, so no handler can be added afterwards; then the
// handlers are joined, and only then are the descriptors closed that all these threads poll.
FakeChatServer::~FakeChatServer() {
    // Set before the wake byte, so a woken thread already sees it. It also ends the delay loop in
    // answer(), which sleeps and does not poll the pipe.
    stopping_ = true;
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);  // stays readable: wakes every poll
    cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> handlers;
    {
        // The handlers are moved out under the lock but joined without it: one that still has to
        // choose its reply needs mu_, and joining it while holding mu_ would deadlock.
        std::lock_guard<std::mutex> lock(mu_);
        handlers.swap(handlers_);
    }
    for (auto& t : handlers) t.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// With the default path, 20 characters long, the 17 of "/chat/completions" are cut and "/v1"
// remains. A path with another ending is kept whole.
std::string FakeChatServer::base_url() const {
    std::string base = path_;
    const std::string tail = "/chat/completions";
    if (base.size() >= tail.size() && base.compare(base.size() - tail.size(), tail.size(), tail) == 0)
        base.resize(base.size() - tail.size());
    return url(base);
}

std::string FakeChatServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeChatServer::push(ChatReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.push_back(std::move(reply));
}

// Unlike a scripted reply this one is copied for each request, so it serves any number of them
// until replaced.
void FakeChatServer::set_default(ChatReply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    default_ = std::move(reply);
}

// Calling it again for the same old path replaces the status.
void FakeChatServer::move_from(std::string old_path, int status) {
    std::lock_guard<std::mutex> lock(mu_);
    moved_[std::move(old_path)] = status;
}

void FakeChatServer::reject_stream_options(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    reject_stream_options_ = on;
}

void FakeChatServer::set_chat_checks(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    chat_checks_ = on;
}

// Returns a copy made under the lock, so the caller can go through it while handlers add more.
std::vector<RecordedRequest> FakeChatServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

std::vector<std::string> FakeChatServer::violations() const {
    std::lock_guard<std::mutex> lock(mu_);
    return violations_;
}

// The result comes from the count and not from the reason for waking, so it is true when enough
// requests are there even if the server is stopping. With n = 0 it returns true at once.
bool FakeChatServer::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n || stopping_; });
    return requests_.size() >= n;
}

// Waits without a time limit on both the listening socket and the pipe. A poll or accept that
// fails, for instance through a signal, just starts another round.
void FakeChatServer::accept_loop() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Checked before the listener, so a connection that arrives during the stop is not
        // accepted.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        // Small writes leave one by one, so the client really sees split events.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mu_);
        // The thread owns fd and closes it when serve() returns. That is why the functions below
        // simply return to end a connection. Finished threads stay in handlers_ until the
        // destructor joins them.
        handlers_.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

// send may take only part of the bytes, so it repeats from where the last call stopped. False
// means the client cannot be written to any more, and callers give up the reply.
bool FakeChatServer::send_all(int fd, const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a client that has left would raise SIGPIPE and by
        // default kill the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void FakeChatServer::hold(int fd) const {
    // Until the client gives up (its time-out) or the server stops.
    char buf[256];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) return;
        // Received bytes are read and thrown away, otherwise poll would report them again at once
        // and the loop would spin. A result of 0 is the client's orderly close.
        if (fds[0].revents & POLLIN && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

// Reads head and body, records the request, picks the reply under mu_ and hands it to answer()
// without the lock. A client that leaves before its body is complete is dropped unrecorded.
void FakeChatServer::serve(int fd) {
    std::string buf;
    // Waits for more bytes with no time limit. False covers a closed connection, an error and a
    // stopping server alike; the caller then just returns.
    auto read_more = [&]() {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    };

    size_t head_end;
    // The head may come in several reads, and a read may already hold part of the body, so
    // everything stays in buf.
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) return;

    RecordedRequest req;
    {
        const std::string head = buf.substr(0, head_end);
        size_t pos = head.find("\r\n");
        const std::string first = head.substr(0, pos);
        // For "POST /v1/chat/completions HTTP/1.1" the spaces are at 4 and 25, so the path is the
        // 20 characters from position 5.
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        while (pos != std::string::npos) {
            const size_t next = head.find("\r\n", pos + 2);
            const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            if (const size_t colon = line.find(':'); colon != std::string::npos)
                req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
            pos = next;
        }
    }
    // A client that sent this header holds its body back until it gets the interim reply or tires
    // of waiting.
    if (lower(req.header("expect")) == "100-continue" && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
    // Without the header atoll gets "" and gives 0, so the body counts as empty.
    const size_t length = static_cast<size_t>(std::atoll(req.header("content-length").c_str()));
    // The 4 is the "\r\n\r\n" after the head. Bytes beyond the announced length are left out of
    // the body.
    while (buf.size() < head_end + 4 + length)
        if (!read_more()) return;
    req.body = buf.substr(head_end + 4, length);
    // If parsing fails, json stays null, which check() reports as a body that is not an object.
    if (auto j = json::parse(req.body)) req.json = std::move(*j);

    ChatReply reply;
    {
        // Recording and choosing happen under one lock, so request numbers and script order agree
        // even when several connections arrive together.
        std::lock_guard<std::mutex> lock(mu_);
        const size_t index = requests_.size();
        requests_.push_back(req);
        // Waiters wake once the lock is released: the reply is chosen by then and any violation
        // listed, but the client may not have received anything yet.
        cv_.notify_all();

        const auto moved = moved_.find(req.path);
        std::vector<std::string> broken;
        if (moved == moved_.end()) {
            if (chat_checks_) broken = check(req);
            // Applies even with the chat checks off, because the body is read by Content-Length
            // alone.
            if (!req.header("transfer-encoding").empty()) broken.push_back("chunked request bodies are not accepted");
        }
        if (moved != moved_.end()) {
            reply = ChatReply::status_body(moved->second, "");
            reply.headers = {{"Location", url(path_)}};
        } else if (!broken.empty()) {
            // All broken rules are listed for the test, while the client is told only the first.
            for (const auto& v : broken) violations_.push_back("request " + std::to_string(index) + ": " + v);
            reply = ChatReply::status_body(400, error_body("fake server: " + broken.front()));
        } else if (chat_checks_ && req.header("authorization") != "Bearer " + api_key_) {
            // Echoes the key it got, as careless relays do: it must not reach a message.
            const std::string auth = req.header("authorization");
            // "Bearer " has 7 characters, so "Bearer abc" is echoed as "abc"; a header in another
            // form is echoed whole.
            const std::string sent = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : auth;
            reply = ChatReply::status_body(
                401, dump(Json{{"error", Json{{"message", "Incorrect API key provided: " + sent},
                                              {"type", "invalid_request_error"},
                                              {"code", "invalid_api_key"}}}}));
        } else if (reject_stream_options_ && req.json.is_object() && req.json.contains("stream_options")) {
            // The script is untouched, so a client that tries again without stream_options gets
            // the reply meant for it.
            reply = ChatReply::error_status(400, "Unrecognized request argument supplied: stream_options");
        } else if (!script_.empty()) {
            reply = std::move(script_.front());
            script_.pop_front();
        } else if (default_) {
            reply = *default_;
        } else {
            violations_.push_back("request " + std::to_string(index) + ": not expected by the script");
            reply = ChatReply::error_status(500, "fake server: no reply scripted");
        }
    }
    // Outside the lock, since a reply may sleep or hold its connection for long, and other
    // requests must still be served.
    answer(fd, req, reply);
}

// Waits out the delay, then writes the reply by its type. Streams fall out of the switch to the
// code below it. Returning early is how a reply stops, as the handler thread then closes the
// socket.
void FakeChatServer::answer(int fd, const RecordedRequest& req, const ChatReply& reply) {
    // Slept in steps of 10 ms so that a stop is noticed soon. A delay of 25 ms takes three steps,
    // so about 30 ms.
    for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !stopping_; waited += std::chrono::milliseconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string model = req.json.is_object() ? json::str_of(req.json, "model") : std::string();
    // Sends a reply whose length is known beforehand. Content-Length counts the body after
    // compression, the bytes really sent. The result of send_all is not needed because nothing
    // follows.
    auto whole = [&](int status, const std::string& type, const std::string& plain) {
        std::string extra;
        for (const auto& [name, value] : reply.headers) extra += name + ": " + value + "\r\n";
        if (reply.gzip) extra += "Content-Encoding: gzip\r\n";
        const std::string body = reply.gzip ? gzip(plain) : plain;
        send_all(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nContent-Type: " + type +
                         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                         extra + "\r\n" + body);
    };

    switch (reply.type) {
        case ChatReply::Type::Status:
            whole(reply.status, "application/json", reply.body);
            return;
        case ChatReply::Type::Completion:
            whole(200, "application/json",
                  dump(Json{{"id", "chatcmpl-fake"},
                            {"object", "chat.completion"},
                            {"created", 1700000000},
                            {"model", model},
                            {"choices", Json::array({Json{{"index", 0},
                                                          {"message", Json{{"role", "assistant"},
                                                                           {"content", reply.content}}},
                                                          {"finish_reason", "stop"}}})},
                            {"usage", Json{{"prompt_tokens", reply.prompt_tokens},
                                           {"completion_tokens", reply.completion_tokens},
                                           {"total_tokens", reply.total_tokens}}}}));
            return;
        case ChatReply::Type::Stall:
            hold(fd);
            return;
        case ChatReply::Type::Raw:
            for (const auto& piece : reply.pieces) {
                if (!send_all(fd, piece)) return;
                pause_between_writes();
            }
            if (reply.end == ChatReply::End::Stall) hold(fd);
            return;
        case ChatReply::Type::Stream:
            break;
    }

    // The object test comes first because the request may be null or another JSON type when the
    // chat checks are off.
    const bool asked = req.json.is_object() && req.json.contains("stream_options") &&
                       json::bool_of(req.json["stream_options"], "include_usage");
    const bool send_usage = reply.usage == ChatReply::Usage::Always ||
                            (reply.usage == ChatReply::Usage::Asked && asked);
    const std::string nl = reply.crlf ? "\r\n" : "\n";

    auto chunk = [&](Json choices) {
        Json c = {{"id", "chatcmpl-fake"}, {"object", "chat.completion.chunk"}, {"created", 1700000000},
                  {"model", model}, {"choices", std::move(choices)}};
        if (asked) c["usage"] = nullptr;  // OpenAI's form while the answer runs
        return c;
    };
    // finish is null while text is running and "stop" in the closing chunk.
    auto delta_chunk = [&](Json delta, Json finish) {
        return chunk(Json::array({Json{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}}));
    };
    // One compressor for the whole stream: all pieces belong to a single gzip member and only
    // end_body closes it.
    std::optional<GzipWriter> zip;
    if (reply.gzip) zip.emplace();
    // One piece of the body as one chunk (compressed and flushed when asked).
    auto put = [&](const std::string& bytes) {
        // An empty piece is skipped and counts as sent, because an empty chunk would end the body.
        const std::string wire = zip ? zip->write(bytes) : bytes;
        return wire.empty() || send_all(fd, chunked(wire));
    };
    // The gzip trailer has to go out before the zero chunk, since a client reads nothing of the
    // body after that.
    auto end_body = [&] { return (!zip || send_all(fd, chunked(zip->finish()))) && send_all(fd, "0\r\n\r\n"); };
    auto send_event = [&](const std::string& data) {
        // The comments appear in two places: as a block of their own before the event, and as a ":
        // ping" line inside it just before the data.
        if (reply.comments && !put(": keep-alive" + nl + nl)) return false;
        std::string ev = (reply.comments ? ": ping" + nl : std::string()) + "data: " + data + nl + nl;
        if (!reply.split) return put(ev);
        // Cut after the first byte, in the middle, and between the last two
        // bytes (inside the final CRLF when lines end in CRLF).
        const size_t cuts[] = {1, ev.size() / 2, ev.size() - 1};
        size_t from = 0;
        for (size_t cut : cuts) {
            if (!put(ev.substr(from, cut - from))) return false;
            pause_between_writes();
            from = cut;
        }
        return put(ev.substr(from));
    };

    if (!send_all(fd, std::string("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n") +
                          (zip ? "Content-Encoding: gzip\r\n" : "") +
                          "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
        return;
    // The first chunk carries only the role and an empty text, so a client must cope with a delta
    // that adds nothing.
    if (!send_event(dump(delta_chunk(Json{{"role", "assistant"}, {"content", ""}}, nullptr)))) return;
    for (const auto& f : reply.fragments)
        if (!send_event(dump(delta_chunk(Json{{"content", f}}, nullptr)))) return;

    // No zero chunk is sent, so to the client the chunked body is incomplete; with gzip the
    // trailer is missing as well.
    if (reply.end == ChatReply::End::Drop) return;  // closed without the end of the body
    if (reply.end == ChatReply::End::Stall) {
        hold(fd);
        return;
    }
    if (reply.end == ChatReply::End::Cut) {
        end_body();
        return;
    }
    // An empty delta with finish_reason "stop" closes the answer. The usage chunk, if there is
    // one, comes after it and before [DONE].
    if (!send_event(dump(delta_chunk(Json::object(), "stop")))) return;
    if (send_usage) {
        Json u = {{"id", "chatcmpl-fake"}, {"object", "chat.completion.chunk"}, {"created", 1700000000},
                  {"model", model}};
        // The usage chunk has an empty choices array, so a client that reads the first choice
        // unchecked would fail here.
        if (reply.usage_with_choices) u["choices"] = Json::array();
        u["usage"] = Json{{"prompt_tokens", reply.prompt_tokens},
                          {"completion_tokens", reply.completion_tokens},
                          {"total_tokens", reply.total_tokens}};
        if (!send_event(dump(u))) return;
    }
    if (reply.end == ChatReply::End::Eof) {
        end_body();
        return;
    }
    if (!send_event("[DONE]")) return;
    // [DONE] has gone out but the zero chunk has not, so a client that waits for the end of the
    // body would sit here until its time-out.
    if (reply.end == ChatReply::End::DoneHold) {
        hold(fd);
        return;
    }
    if (reply.end == ChatReply::End::DoneKeepAlive) {
        // The comments go through put, so they are chunked, and compressed where the stream is,
        // like everything before them.
        keep_alive(fd, [&] { return put(": keep-alive" + nl + nl); });
        return;
    }
    end_body();
}

void FakeChatServer::keep_alive(int fd, const std::function<bool()>& send_one) const {
    // The steady clock keeps the 5 s limit independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[256];
    while (std::chrono::steady_clock::now() < until) {
        if (!send_one()) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The 20 ms time-out sets the pace and at the same time watches for the client leaving or
        // the server stopping.
        if (::poll(fds, 2, 20) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) return;
        if (fds[0].revents & POLLIN && ::recv(fd, buf, sizeof buf, 0) <= 0) return;  // the client left
    }
}

// Collects every broken rule it can reach instead of stopping at the first. serve() calls it with
// mu_ held, so it must not lock the mutex itself; it reads only the request and path_.
std::vector<std::string> FakeChatServer::check(const RecordedRequest& req) const {
    std::vector<std::string> out;
    if (req.method != "POST") out.push_back("method must be POST, got " + req.method);
    if (req.path != path_) out.push_back("path must be " + path_ + ", got " + req.path);
    // Only the start is compared, so "application/json; charset=utf-8" passes.
    if (req.header("content-type").rfind("application/json", 0) != 0)
        out.push_back("Content-Type must be application/json");
    const Json& j = req.json;
    // Has to return here: the checks below look up keys, which needs an object.
    if (!j.is_object()) {
        out.push_back("body must be a JSON object");
        return out;
    }
    // Strict on purpose: a field outside this set, such as "top_p", is a violation even where a
    // real service would take it.
    static const std::set<std::string> known = {"model", "messages", "temperature", "max_tokens", "stream",
                                                "stream_options"};
    for (const auto& item : j.items())
        if (!known.count(item.key())) out.push_back("unknown field " + item.key());

    if (!j.contains("model") || !j["model"].is_string() || j["model"].get<std::string>().empty())
        out.push_back("model must be a non-empty string");

    if (!j.contains("messages") || !j["messages"].is_array() || j["messages"].empty()) {
        out.push_back("messages must be a non-empty array");
    } else {
        for (size_t i = 0; i < j["messages"].size(); ++i) {
            const Json& m = j["messages"][i];
            const std::string where = "messages[" + std::to_string(i) + "]";
            // Exactly two keys, so a message with an added "name" is refused. The continue keeps
            // check_content from reading a "content" that may not exist.
            if (!m.is_object() || m.size() != 2 || !m.contains("role") || !m.contains("content") ||
                !m["role"].is_string()) {
                out.push_back(where + " must be {role: string, content}");
                continue;
            }
            const std::string role = m["role"].get<std::string>();
            // An unknown role does not end the check; the content is still examined, under the
            // rule for roles other than user.
            if (role != "system" && role != "user" && role != "assistant") out.push_back(where + " has role " + role);
            check_content(m, role, where, out);
        }
    }
    // Optional, with both limits included: 0 and 2 pass, 2.1 does not. The type is tested before
    // the value is read, as get would throw on a string.
    if (j.contains("temperature") && !(j["temperature"].is_number() && !j["temperature"].is_boolean() &&
                                       j["temperature"].get<double>() >= 0 && j["temperature"].get<double>() <= 2))
        out.push_back("temperature must be a number in 0..2");
    if (j.contains("max_tokens") &&
        !(j["max_tokens"].is_number_integer() && j["max_tokens"].get<long long>() > 0))
        out.push_back("max_tokens must be a positive integer");
    if (j.contains("stream") && !j["stream"].is_boolean()) out.push_back("stream must be a boolean");
    if (j.contains("stream_options")) {
        const Json& so = j["stream_options"];
        if (!json::bool_of(j, "stream")) out.push_back("stream_options needs stream: true");
        if (!so.is_object() || so.size() != 1 || !so.contains("include_usage") || !so["include_usage"].is_boolean())
            out.push_back("stream_options must be {include_usage: boolean}");
    }
    return out;
}

// The flushed piece and the closing piece join into one valid member. Empty data works too and
// decompresses to nothing.
std::string gzip(const std::string& data) {
    GzipWriter z;
    std::string out = z.write(data);
    return out + z.finish();
}

// Port 0 in the zeroed address makes the kernel pick a free one. Nothing holds the port after the
// close, so it is best used right away.
int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace test_support
