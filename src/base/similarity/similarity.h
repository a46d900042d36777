#pragma once
// The similarity ratio of two texts: the Ratcliff/Obershelp gestalt ratio,
// computed exactly as Python's difflib.SequenceMatcher(None, a, b).ratio(),
// "popular" characters of a long b included. Bank lookup and history
// deduplication compare their scores with thresholds, and keys made on other
// devices were scored by difflib, so the result must be the same double,
// not a close one.

#include <QString>

#include <cstddef>
#include <string_view>

namespace similarity {

// 2 * M / (len(a) + len(b)), M the characters in the matching blocks;
// 1.0 for two empty texts. Counts code points. Thread-safe (per-thread
// buffers), allocation-free once the buffers have grown.
double ratio(std::u32string_view a, std::u32string_view b);
double ratio(const QString& a, const QString& b);

// M alone: the number of characters in difflib's matching blocks.
std::size_t matching_characters(std::u32string_view a, std::u32string_view b);

}  // namespace similarity
