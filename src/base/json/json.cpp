#include "json/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace json {

namespace {

constexpr auto kReplace = Json::error_handler_t::replace;

void write_line(const Json& j, std::string& out) {
    if (j.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : j.items()) {
            if (!first) out += ", ";
            first = false;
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

const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    const auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Json> parse(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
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
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool bool_of(const Json& j, const char* key, bool fallback) {
    const Json* v = member(j, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

double round_to(double x, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return std::strtod(buf, nullptr);
}

}  // namespace json
