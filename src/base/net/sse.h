#pragma once
// Reader of server-sent events (text/event-stream). Bytes go in as they
// arrive, in pieces of any size; whole events come out.

#include <functional>
#include <string>
#include <string_view>

namespace net {

struct SseEvent {
    std::string event;  // "" when the stream names none
    std::string data;   // data lines joined with line feeds
    std::string id;     // the last id the stream set

    // The end marker of OpenAI-style chat streams.
    bool done() const { return data == "[DONE]"; }
};

class SseReader final {
public:
    using EventFn = std::function<void(const SseEvent&)>;
    explicit SseReader(EventFn on_event);

    // Lines may end in LF, CR or CRLF, split anywhere across calls. Comment
    // lines (":" first, the usual keep-alive) are skipped. An event is
    // dispatched at the blank line that closes it.
    // Exceptions of on_event propagate; the reader is then unusable.
    void feed(std::string_view bytes);

    // The stream has ended: an event still open (no blank line after it, its
    // last line perhaps without a line end) is dispatched after all. The
    // standard drops it, but servers that close right after their last
    // event would lose the end of the answer.
    void finish();

private:
    void line(std::string_view text);

    EventFn on_event_;
    std::string partial_;       // the unfinished line
    bool skip_lf_ = false;      // the last piece ended in CR
    bool first_line_ = true;    // a byte-order mark may lead the stream
    std::string event_, data_, id_;
    bool has_data_ = false;
};

}  // namespace net
