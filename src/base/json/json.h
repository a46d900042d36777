#pragma once
// The one JSON type of the program and its writers and readers. Ordered
// objects keep the key order of files and wire formats; 0 and 0.0 stay
// different; text is UTF-8 and written unescaped.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

namespace json {

// Arrays and objects nested deeper than this are taken for damage.
inline constexpr std::size_t kMaxDepth = 512;

// Parses UTF-8 text (a leading byte-order mark is skipped); nullopt on any
// error, and for nesting deeper than kMaxDepth. Linear in the text, also for
// objects of very many keys.
std::optional<Json> parse(std::string_view text);
// The same; on failure `error` says what is wrong, in the reader's words
// ("parse error at line 1, column 2: ...").
std::optional<Json> parse(std::string_view text, std::string& error);

// One line, ", " between items and ": " after keys (the history line form).
std::string dump_line(const Json& j);

// Indented by two spaces, the form of config.json.
std::string dump_indented(const Json& j);

// Typed readers with a fallback for a missing key or a value of another type.
std::string str_of(const Json& j, const char* key, const std::string& fallback = {});
long long int_of(const Json& j, const char* key, long long fallback = 0);
double num_of(const Json& j, const char* key, double fallback = 0.0);
bool bool_of(const Json& j, const char* key, bool fallback = false);

// Python's round(x, n) on the binary value, for numbers written to files:
// half to even at exact ties.
double round_to(double x, int digits);

}  // namespace json
