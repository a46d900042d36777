/*
 * Runs net::SseReader over small event streams and compares the events its callback receives with
 * the expected ones. Tables pair each stream with its events, and a helper feeds the stream in
 * pieces, so the same row can be tried with many cuts. The first test never tells the reader that
 * the stream ended, which leaves an open event undelivered; the second calls finish() and expects
 * that event as well. The last test looks at the end marker alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/sse.h"

namespace {

struct Ev {
    std::string event, data, id;
    bool operator==(const Ev& o) const { return event == o.event && data == o.data && id == o.id; }
};

void PrintTo(const Ev& e, std::ostream* os) { *os << "{" << e.event << "|" << e.data << "|" << e.id << "}"; }

struct Case {
    const char* name;
    std::string stream;
    std::vector<Ev> events;
};

// The table is built on the first call and then shared; callers get a reference to it and must not
// change it.
const std::vector<Case>& cases() {
    static const std::vector<Case> c = {
        {"two events, LF", "data: a\n\ndata: b\n\n", {{"", "a", ""}, {"", "b", ""}}},
        {"CRLF line ends", "data: a\r\n\r\ndata: b\r\n\r\n", {{"", "a", ""}, {"", "b", ""}}},
        {"CR line ends", "data: a\r\rdata: b\r\r", {{"", "a", ""}, {"", "b", ""}}},
        {"comments and keep-alives skipped",
         ": keep-alive\n\n:ping\ndata: a\n: inside\n\n: keep-alive\r\n\r\ndata: b\n\n",
         {{"", "a", ""}, {"", "b", ""}}},
        {"data lines joined, colon forms", "data: one\ndata:two\ndata\ndata:  three\n\n",
         {{"", "one\ntwo\n\n three", ""}}},
        {"event name per event, id carries over", "event: delta\nid: 7\ndata: x\n\ndata: y\n\n",
         {{"delta", "x", "7"}, {"", "y", "7"}}},
        {"an event without data is not dispatched", "event: ping\n\nid: 1\n\ndata: z\n\n", {{"", "z", "1"}}},
        {"byte-order mark at the start", "\xEF\xBB\xBF" "data: a\n\n", {{"", "a", ""}}},
        {"unfinished event at the end is dropped", "data: a\n\ndata: b\n", {{"", "a", ""}}},
        {"chat stream with the end marker",
         "data: {\"choices\":[]}\n\ndata: [DONE]\n\n",
         {{"", "{\"choices\":[]}", ""}, {"", "[DONE]", ""}}},
        {"UTF-8 text untouched", "data: 答案：B\n\n", {{"", "答案：B", ""}}},
    };
    return c;
}

// `stream` fed in pieces cut at `cuts`; `finish`: then told that it ended.
std::vector<Ev> read_in_pieces(const std::string& stream, const std::vector<size_t>& cuts, bool finish = false) {
    std::vector<Ev> got;
    // The callback copies the three fields into an Ev of the test's own, so the comparison does
    // not depend on the reader's event after the call.
    net::SseReader reader([&](const net::SseEvent& e) { got.push_back({e.event, e.data, e.id}); });
    size_t from = 0;
    for (size_t cut : cuts) {
        // Cuts must ascend and stay within the stream, because cut - from is unsigned. For "data:
        // a\n\n" and the cut 3 the pieces are "dat" and "a: a\n\n".
        reader.feed(std::string_view(stream).substr(from, cut - from));
        from = cut;
    }
    // With a cut at the very end this feeds an empty piece, as a cut at 0 does in the loop;
    // neither may change the events.
    reader.feed(std::string_view(stream).substr(from));
    if (finish) reader.finish();
    return got;
}

TEST(SseReader, EventsAreTheSameHoweverTheBytesAreCut) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_in_pieces(c.stream, {}), c.events) << "in one piece";
        // Every cut into two pieces: lines, CRLF pairs and the BOM broken apart.
        for (size_t cut = 0; cut <= c.stream.size(); ++cut)
            EXPECT_EQ(read_in_pieces(c.stream, {cut}), c.events) << "cut at " << cut;
        std::vector<size_t> bytewise;
        // Cuts at 1 to size - 1 give pieces of exactly one byte, the last one fed after the loop.
        for (size_t i = 1; i < c.stream.size(); ++i) bytewise.push_back(i);
        EXPECT_EQ(read_in_pieces(c.stream, bytewise), c.events) << "one byte at a time";
    }
}

TEST(SseReader, TheEndOfTheStreamDeliversTheEventLeftOpen) {
    const std::vector<Case> cases = {
        {"last line without its line end", "data: a\n\ndata: b", {{"", "a", ""}, {"", "b", ""}}},
        {"last event without its blank line", "data: a\n\ndata: b\n", {{"", "a", ""}, {"", "b", ""}}},
        {"CRLF, the blank line missing", "data: a\r\n", {{"", "a", ""}}},
        {"ending in CR", "data: a\r", {{"", "a", ""}}},
        {"data lines joined, name and id kept", "event: delta\nid: 3\ndata: x\ndata: y", {{"delta", "x\ny", "3"}}},
        {"the end marker without its line end", "data: {}\n\ndata: [DONE]", {{"", "{}", ""}, {"", "[DONE]", ""}}},
        {"a closed event is not sent twice", "data: a\n\n", {{"", "a", ""}}},
        {"a name, an id or a comment alone is no event", "data: a\n\nevent: x\nid: 9\n: bye", {{"", "a", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut at the full size matters here: finish() then follows an empty piece.
        for (size_t cut = 0; cut <= c.stream.size(); ++cut)
            EXPECT_EQ(read_in_pieces(c.stream, {cut}, true), c.events) << "cut at " << cut;
    }
}

TEST(SseReader, DoneMarksTheEndEvent) {
    std::vector<bool> done;
    net::SseReader reader([&](const net::SseEvent& e) { done.push_back(e.done()); });
    // One space after the colon is dropped but a trailing one is kept, so the second event holds
    // "[DONE] " and is not the end marker.
    reader.feed("data: [DONE]\n\ndata: [DONE] \n\ndata: x\n\n");
    EXPECT_EQ(done, (std::vector<bool>{true, false, false}));
}

}  // namespace
