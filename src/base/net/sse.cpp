#include "net/sse.h"

#include <utility>

namespace net {

SseReader::SseReader(EventFn on_event) : on_event_(std::move(on_event)) {}

void SseReader::feed(std::string_view bytes) {
    size_t i = 0;
    if (skip_lf_ && !bytes.empty()) {
        // The CR of a CRLF came at the end of the previous piece.
        if (bytes.front() == '\n') i = 1;
        skip_lf_ = false;
    }
    while (i < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            partial_.append(bytes.substr(i));
            return;
        }
        std::string text = std::move(partial_);
        partial_.clear();
        text.append(bytes.substr(i, end - i));
        i = end + 1;
        if (bytes[end] == '\r') {
            if (i < bytes.size()) {
                if (bytes[i] == '\n') ++i;
            } else {
                skip_lf_ = true;
            }
        }
        line(text);
    }
}

void SseReader::finish() {
    skip_lf_ = false;
    if (!partial_.empty()) {
        const std::string text = std::move(partial_);
        partial_.clear();
        line(text);
    }
    line({});
}

void SseReader::line(std::string_view text) {
    if (first_line_) {
        first_line_ = false;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    }
    if (text.empty()) {
        // A blank line ends the event; one without data is not dispatched.
        // The id carries over to later events, the event name does not.
        SseEvent ev{std::move(event_), std::move(data_), id_};
        const bool dispatch = has_data_;
        event_.clear();
        data_.clear();
        has_data_ = false;
        if (dispatch) on_event_(ev);
        return;
    }
    if (text.front() == ':') return;  // comment / keep-alive

    std::string_view field = text, value;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        field = text.substr(0, colon);
        value = text.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "data") {
        if (has_data_) data_ += '\n';
        data_.append(value);
        has_data_ = true;
    } else if (field == "event") {
        event_ = std::string(value);
    } else if (field == "id") {
        if (value.find('\0') == std::string_view::npos) id_ = std::string(value);
    }
    // "retry" and unknown fields: nothing to do for us.
}

}  // namespace net
