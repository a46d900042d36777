/*
 * Parses JSON text into ordered values, prints them in two layouts and reads typed members with
 * fallbacks. Parsing is event driven: the library's reader calls a builder, which keeps a stack of
 * the containers still open and attaches each finished value to the innermost one, or makes it the
 * root when none is open. Any event that returns false ends the parse, and the builder then holds
 * the message for the caller. Printing replaces invalid UTF-8 instead of throwing.
 */
#include "json/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace json {

namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

// Walks containers itself because the library's compact dump puts no space after commas and
// colons; only scalars go through dump. The recursion is as deep as the value is nested.
void write_line(const Json& j, std::string& out) {
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) out += ", ";
            first = false;
            // Wrapping the key in a Json string gives it the same quoting and escapes as any other
            // string.
            out += Json(key).dump(-1, ' ', false, kReplace);
            out += ": ";
            write_line(value, out);
        }
        out += '}';
    } else if (j.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& value : j) {
            if (!first) out += ", ";
            first = false;
            write_line(value, out);
        }
        out += ']';
    } else {
        out += j.dump(-1, ' ', false, kReplace);
    }
}

// Builds a value from the parser's events, as nlohmann's own reader does
// (a repeated key keeps its first place and its last value), with two
// differences: nesting deeper than kMaxDepth stops the parse, since copying
// or printing such a value would overflow the stack; and a large object finds
// its keys through a hash index, since an ordered object looks each one up in
// turn, which made n keys cost n².
class ValueBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t& /*text*/) { return add(Json(v)); }
    bool string(string_t& v) { return add(Json(std::move(v))); }
    bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }
    bool start_object(std::size_t /*size*/) { return open(Json::object()); }
    bool key(string_t& k) {
        // The key waits in its object's stack entry until the value is complete. A nested
        // container gets an entry of its own, so its keys cannot overwrite this one.
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& e) {
        // Without the library's "[json.exception.parse_error.101] " tag.
        const std::string what = e.what();
        // The tag holds no space, so its "] " begins just before the first space of the message.
        // Searching backwards from there leaves alone a "] " that occurs later, in the quoted
        // input.
        const auto tag_end = what.rfind("] ", what.find(' '));
        error_ = tag_end == std::string::npos ? what : what.substr(tag_end + 2);
        return false;
    }

    const std::string& error() const { return error_; }

    // Moves the root out, so it is good for one call, after a successful parse.
    Json take() { return std::move(root_); }

private:
    // Below this many keys a plain scan is quicker than keeping an index.
    static constexpr std::size_t kIndexFrom = 32;

    struct Open {
        Json value;
        std::string key;                                      // of the value to come (objects)
        std::unordered_map<std::string, std::size_t> places;  // key -> position, from kIndexFrom keys on
    };

    bool open(Json value) {
        // With 512 containers open the next one is refused, so a depth of exactly kMaxDepth still
        // parses.
        if (open_.size() >= kMaxDepth) {
            error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        open_.push_back({std::move(value), {}, {}});
        return true;
    }

    bool close() {
        // The value is moved out before its entry is popped; after the pop, add sees the enclosing
        // container, or an empty stack for the root.
        Json value = std::move(open_.back().value);
        open_.pop_back();
        return add(std::move(value));
    }

    bool add(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Open& top = open_.back();
        if (top.value.is_array()) {
            top.value.get_ref<Json::array_t&>().push_back(std::move(value));
            return true;
        }
        // The ordered object is a vector of pairs underneath. Working on that vector avoids the
        // object's own insertion, which would scan all keys again.
        auto& members = static_cast<Json::object_t::Container&>(top.value.get_ref<Json::object_t&>());
        if (const auto at = place_of(top, members); at < members.size()) {
            members[at].second = std::move(value);
            return true;
        }
        // The index is built when the 32nd key arrives: the 31 members present are entered first,
        // then the new key with position 31. From then on every new key is entered, so a miss in
        // the index proves the key is new.
        if (!top.places.empty() || members.size() + 1 >= kIndexFrom) {
            if (top.places.empty())
                for (std::size_t i = 0; i < members.size(); ++i) top.places.emplace(members[i].first, i);
            // Must come before the emplace_back below, which moves the key away and changes the
            // size. Positions, unlike pointers, stay right when the vector grows.
            top.places.emplace(top.key, members.size());
        }
        members.emplace_back(std::move(top.key), std::move(value));
        return true;
    }

    // Position of the pending key among the members; members.size() when new.
    static std::size_t place_of(const Open& top, const Json::object_t::Container& members) {
        if (!top.places.empty()) {
            const auto it = top.places.find(top.key);
            return it == top.places.end() ? members.size() : it->second;
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == top.key) return i;
        return members.size();
    }

    std::vector<Open> open_;
    Json root_;
    std::string error_;
};

// The pointer refers into j and is good only while j lives unchanged; null means no such key or
// not an object.
const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    std::string error;
    return parse(text, error);
}

std::optional<Json> parse(std::string_view text, std::string& error) {
    ValueBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        // The builder's message covers both syntax errors and excessive nesting; the fixed text
        // stands in when it left none.
        error = builder.error().empty() ? "not JSON" : builder.error();
        return std::nullopt;
    }
    error.clear();
    return builder.take();
}

std::string dump_line(const Json& j) {
    std::string out;
    write_line(j, out);
    return out;
}

std::string dump_indented(const Json& j) { return j.dump(2, ' ', false, kReplace); }

std::string str_of(const Json& j, const char* key, const std::string& fallback) {
    const Json* v = member(j, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Infinities are clamped like other
// huge numbers, while NaN gives the fallback.
long long int_of(const Json& j, const char* key, long long fallback) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    const Json* v = member(j, key);
    if (!v || v->is_boolean()) return fallback;
    // Numbers beyond long long are clamped: converting them is undefined.
    if (v->is_number_unsigned()) {
        const auto u = v->get<unsigned long long>();
        return u > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(u);
    }
    if (v->is_number_integer()) return v->get<long long>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // The largest long long has no exact double and would round up to 2^63, so the upper test
        // includes the limit. -2^63 is exact and converts as it is, so the lower test excludes it.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (std::isnan(d)) return fallback;
        if (d >= kLimit) return kMax;
        if (d < -kLimit) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    return fallback;
}

double num_of(const Json& j, const char* key, double fallback) {
    const Json* v = member(j, key);
    // Integers count as numbers here; beyond 2^53 they may lose their last digits as a double.
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool bool_of(const Json& j, const char* key, bool fallback) {
    const Json* v = member(j, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Rounds by printing and reading back, so the stored binary value decides: 2.675 lies slightly
// below its decimal form and gives 2.67 with two digits. Both calls use the same locale's decimal
// mark.
double round_to(double x, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return std::strtod(buf, nullptr);
}

}  // namespace json
