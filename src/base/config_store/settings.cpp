/*
 * Turns the loosely typed configuration record into typed values, checking each at the moment it
 * is read. A lookup finds the stored value, a converter accepts or refuses it by type, and a
 * refusal leads to DEFAULTS() or to a fallback given beside the key. Most accessors are one line
 * over these two steps; the service address, answer font, device lists and port add checks of
 * their own. Nothing is cached or written back, so a changed record shows at the next call and a
 * bad value stays in it.
 */
#include "config_store/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <QString>
#include <QUrl>

#include "build_settings.h"
#include "config_store/configuration.h"
#include "unicode/unicode.h"

namespace config_store::key {

namespace {

// Points into cfg, so the result must not outlive the record or a change to it. A key stored as
// null still yields a pointer; only a missing key, or a record that is no object, gives nullptr.
const Json* stored(const Json& cfg, const char* name) {
    if (!cfg.is_object()) return nullptr;
    const auto it = cfg.find(name);
    return it == cfg.end() ? nullptr : &*it;
}

// No branch gives nullopt, so for a boolean key whatever is stored wins over the default: null
// reads false even where the default is true, and the string "false" reads true because it is not
// empty.
std::optional<bool> as_bool(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::binary: return !v.get_binary().empty();
    default: return !v.empty();  // array, object
    }
}

// Applies no range, so zero and negative numbers pass through as stored.
std::optional<double> as_number(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

// Out-of-range values stop at the ends instead of wrapping around.
template <class T>
std::optional<T> as_whole(const Json& v) {
    using Limits = std::numeric_limits<T>;
    // Must come before the signed test, because is_number_integer() also holds for unsigned
    // values: 18446744073709551615 read as int64 would become -1 instead of stopping at the
    // maximum.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i > static_cast<std::int64_t>(Limits::max())) return Limits::max();
        if (i < static_cast<std::int64_t>(Limits::min())) return Limits::min();
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // NaN has no whole-number counterpart, so it counts as unusable and the default applies.
        if (std::isnan(d)) return std::nullopt;
        // The comparison includes equality because the maximum of long long rounds up to 2^63 as a
        // double, which no longer fits, and casting it would be undefined. In between, the cast
        // cuts the fraction: 12.9 gives 12, -3.7 gives -3.
        if (d >= static_cast<double>(Limits::max())) return Limits::max();
        if (d <= static_cast<double>(Limits::min())) return Limits::min();
        return static_cast<T>(d);
    }
    return std::nullopt;
}

// An empty string is still a string, so a stored "" is returned and does not bring back the
// default.
std::optional<std::string> as_text(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<Json> as_object(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    return v;
}

// The stored value when `as` takes it, else DEFAULTS' value read the same
// way. A key DEFAULTS lacks or holds in another type throws: a fault of this
// file, which the tests catch.
template <class As>
auto read(const Json& cfg, const char* name, As as) {
    if (const Json* v = stored(cfg, name))
        if (auto value = as(*v)) return *value;
    return as(DEFAULTS().at(name)).value();
}

// A key outside DEFAULTS, with its default beside it.
template <class As, class T>
T read_or(const Json& cfg, const char* name, As as, const T& fallback) {
    // T comes from the fallback alone and the converted value is returned as T, so the fallback's
    // type has to match the converter's, as kNoWindow does with as_whole<long long>.
    if (const Json* v = stored(cfg, name))
        if (auto value = as(*v)) return *value;
    return fallback;
}

}  // namespace

std::string provider(const Json& cfg) { return read(cfg, "provider", as_text); }
std::string base_url(const Json& cfg) { return read(cfg, "base_url", as_text); }
std::string api_key(const Json& cfg) { return read(cfg, "api_key", as_text); }
std::string model(const Json& cfg) { return read(cfg, "model", as_text); }
std::string vision_model(const Json& cfg) { return read(cfg, "vision_model", as_text); }
std::string vision_mode(const Json& cfg) { return read(cfg, "vision_mode", as_text); }
std::string prompt(const Json& cfg) { return read(cfg, "prompt", as_text); }
double temperature(const Json& cfg) { return read(cfg, "temperature", as_number); }
int max_tokens(const Json& cfg) { return read(cfg, "max_tokens", as_whole<int>); }

double scan_interval(const Json& cfg) { return read(cfg, "scan_interval", as_number); }
bool dedupe(const Json& cfg) { return read(cfg, "dedupe", as_bool); }
bool bank_first(const Json& cfg) { return read(cfg, "bank_first", as_bool); }
bool auto_save_bank(const Json& cfg) { return read(cfg, "auto_save_bank", as_bool); }
// A stored object is returned whole, not merged with the default: one holding only "left" comes
// back with only "left".
Json region(const Json& cfg) { return read(cfg, "region", as_object); }

bool check_update(const Json& cfg) { return read(cfg, "check_update", as_bool); }
bool animations(const Json& cfg) { return read(cfg, "animations", as_bool); }
std::string close_action(const Json& cfg) { return read(cfg, "close_action", as_text); }
Json hotkeys(const Json& cfg) { return read(cfg, "hotkeys", as_object); }

std::string service_base(const Json& cfg) {
    std::string base = unicode::strip(read_or(cfg, "service_base", as_text, std::string()));
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Strict parsing refuses a malformed address where the tolerant mode would repair it; that
    // matters because the text itself is returned, not the parsed URL.
    const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A user name would travel in every shared link and request header.
    const bool usable = url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() &&
                        url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
    return usable ? base : build_settings::kServiceBase;
}

int overlay_width(const Json& cfg) { return read(cfg, "overlay_width", as_whole<int>); }
int overlay_height(const Json& cfg) { return read(cfg, "overlay_height", as_whole<int>); }
int overlay_font(const Json& cfg) { return read(cfg, "overlay_font", as_whole<int>); }

// Looks at the record directly, since read() would put the default size in place of a missing one
// and hide that the size has to follow overlay_font.
int overlay_answer_font(const Json& cfg) {
    constexpr auto kName = "overlay_answer_font";
    if (const Json* v = stored(cfg, kName))
        if (const auto size = as_whole<int>(*v)) return *size;
    // Taken from DEFAULTS() on both sides, so it is a fixed distance: with defaults of 18 and 14
    // it would be 4, and an overlay_font of 20 would give 24. The wider type keeps the later sum
    // from overflowing when overlay_font is at the end of int.
    const long long above = read(DEFAULTS(), kName, as_whole<int>) - read(DEFAULTS(), "overlay_font", as_whole<int>);
    using Limits = std::numeric_limits<int>;
    return static_cast<int>(std::clamp<long long>(overlay_font(cfg) + above, Limits::min(), Limits::max()));
}

std::string overlay_answer_color(const Json& cfg) { return read(cfg, "overlay_answer_color", as_text); }
std::string overlay_text_color(const Json& cfg) { return read(cfg, "overlay_text_color", as_text); }
double overlay_opacity(const Json& cfg) { return read(cfg, "overlay_opacity", as_number); }

std::string src(const Json& cfg) { return read_or(cfg, "src", as_text, kNoSource); }
// Read as long long so that a handle beyond the range of int is not cut to its maximum.
long long win_hwnd(const Json& cfg) { return read_or(cfg, "win_hwnd", as_whole<long long>, kNoWindow); }
std::string win_title(const Json& cfg) { return read_or(cfg, "win_title", as_text, kNoTitle); }

int history_list_width(const Json& cfg) { return read_or(cfg, "history_list_width", as_whole<int>, kNoWidth); }
int bank_list_width(const Json& cfg) { return read_or(cfg, "bank_list_width", as_whole<int>, kNoWidth); }
Json dialog_dirs(const Json& cfg) { return read_or(cfg, "dialog_dirs", as_object, Json::object()); }

// A code of nothing but spaces becomes empty and so reads like one that was not set.
std::string sync_code(const Json& cfg) { return unicode::strip(read_or(cfg, "sync_code", as_text, kNoSyncValue)); }
std::string sync_key(const Json& cfg) { return unicode::strip(read_or(cfg, "sync_key", as_text, kNoSyncValue)); }
bool sync_auto(const Json& cfg) { return read_or(cfg, "sync_auto", as_bool, true); }
std::string device_id(const Json& cfg) { return read_or(cfg, "device_id", as_text, kNoSyncValue); }
std::string device_name(const Json& cfg) { return read_or(cfg, "device_name", as_text, kNoSyncValue); }
Json papers(const Json& cfg) { return read_or(cfg, "papers", as_object, Json::object()); }
std::string sync_last(const Json& cfg) { return read_or(cfg, "sync_last", as_text, kNoSyncValue); }

// Filters entry by entry: one of another type is dropped while the rest keep their order, and a
// value that is no array gives an empty one.
Json sync_devices(const Json& cfg) {
    Json out = Json::array();
    if (const Json* v = stored(cfg, "sync_devices"); v && v->is_array())
        for (const Json& d : *v)
            if (d.is_object()) out.push_back(d);
    return out;
}

// Ids of another type are skipped, not converted: ["a", 7, "b"] gives "a" and "b".
std::vector<std::string> sync_mine(const Json& cfg) {
    std::vector<std::string> out;
    if (const Json* v = stored(cfg, "sync_mine"); v && v->is_array())
        for (const Json& id : *v)
            if (id.is_string()) out.push_back(id.get<std::string>());
    return out;
}

bool remote_on(const Json& cfg) { return read_or(cfg, "remote_on", as_bool, false); }
int remote_port(const Json& cfg) {
    // Oversized numbers arrive here already cut to the maximum of int, so they fail the range test
    // like 70000 does; 0.5 truncates to 0 and also ends at kRemotePort, while 8080.9 gives 8080.
    const int port = read_or(cfg, "remote_port", as_whole<int>, kRemotePort);
    return port > 0 && port <= 65535 ? port : kRemotePort;
}

}  // namespace config_store::key
