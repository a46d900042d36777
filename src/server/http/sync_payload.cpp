/*
 * Turns the JSON body of a sync push into typed rows, and a stored state back into the JSON
 * answer. read_push measures the device's clock skew once, and read_list applies it to a list
 * while a small maker function builds each row or rejects the entry. The makers leave `t` at 0,
 * because read_list fills it in afterwards. Input of the wrong type ends as an empty text, a zero
 * time or a skipped entry, not as an error. The way back consumes its state: answer() moves the
 * row texts into the JSON.
 */
#include "http/sync_payload.h"

#include <cstdlib>
#include <string>

namespace sync_payload {

namespace {

// A number is taken as its JSON text, so 12 becomes "12". Missing, null, boolean, array and object
// values give an empty text, which the makers reject through blank() when the field is the key.
std::string text_of(const Json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

// A missing or non-numeric `t` gives 0, which Clock::shifted leaves alone; a fraction is cut off,
// so 1500.7 gives 1500.
std::int64_t time_of(const Json& j) {
    const auto it = j.find("t");
    if (it == j.end() || !it->is_number()) return 0;
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return it->get<std::int64_t>();
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Times are milliseconds. `skew` is service time minus device time, so adding it turns a device
// time into service time: with the service at 100000 and the device at 90000 it is 10000, and an
// item of 89000 becomes 99000.
struct Clock {
    std::int64_t now = 0;
    std::int64_t skew = 0;

    // A time of 0 means "unknown" to the clients and stays so.
    std::int64_t shifted(std::int64_t t) const { return t > 0 ? t + skew : t; }
    // Expects a time that is already shifted. With `now` at 100000, 102000 still passes and 102001
    // counts as future.
    bool in_future(std::int64_t t) const { return t > now + kClockTolerance; }
};

template <class Row, class Make>
std::vector<server::Incoming<Row>> read_list(const Json& body, const char* name, const Clock& clock, Make make) {
    std::vector<server::Incoming<Row>> out;
    const auto it = body.find(name);
    if (it == body.end() || !it->is_array()) return out;
    out.reserve(it->size());
    for (const auto& item : *it) {
        if (!item.is_object()) continue;
        std::optional<Row> row = make(item);
        if (!row) continue;
        // The shift comes before the check below, which compares with the service's clock: an
        // unshifted time from a fast device would wrongly look like the future.
        row->t = clock.shifted(time_of(item));
        out.push_back({std::move(*row), !clock.in_future(row->t)});
    }
    return out;
}

}  // namespace

server::SyncPush read_push(const Json& body, std::int64_t now) {
    Clock clock{now, 0};
    const auto device = body.find("device");
    const bool has_device = device != body.end() && device->is_object();
    if (has_device) {
        const auto sent = device->find("now");
        if (sent != device->end() && sent->is_number()) {
            const auto skew = now - static_cast<std::int64_t>(sent->get<double>());
            // A difference of 1500 leaves the skew at 0; one of 5000 or -5000 is applied in full,
            // not just the part above the tolerance.
            if (std::llabs(skew) > kClockTolerance) clock.skew = skew;
        }
    }
    server::SyncPush push;
    push.q = read_list<server::BankRow>(body, "q", clock, [](const Json& j) -> std::optional<server::BankRow> {
        std::string k = text_of(j, "k");
        if (blank(k)) return std::nullopt;
        return server::BankRow{std::move(k), text_of(j, "q"), text_of(j, "a"), text_of(j, "s"), text_of(j, "ty"), 0};
    });
    push.h = read_list<server::HistoryRow>(body, "h", clock, [](const Json& j) -> std::optional<server::HistoryRow> {
        std::string id = text_of(j, "id");
        if (blank(id)) return std::nullopt;
        return server::HistoryRow{std::move(id), text_of(j, "q"), text_of(j, "a"), 0};
    });
    push.p = read_list<server::PaperRow>(body, "p", clock, [](const Json& j) -> std::optional<server::PaperRow> {
        std::string code = text_of(j, "code");
        if (blank(code)) return std::nullopt;
        // Codes are folded so that "AB12" and "ab12" name one paper. The cast matters because
        // tolower is undefined for negative char values.
        for (auto& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return server::PaperRow{std::move(code), text_of(j, "title"), text_of(j, "key"), 0};
    });
    if (has_device) {
        std::string id = text_of(*device, "id");
        // The last field takes the service's time, not the `now` the device sent.
        if (!blank(id)) push.device = server::DeviceRow{std::move(id), text_of(*device, "name"), text_of(*device, "os"), now};
    }
    return push;
}

namespace {

// Rows are built in place from moved texts: a bank answer holds thousands.
template <class Row, class Fill>
Json rows(std::vector<Row>& from, Fill fill) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(from.size());
    for (auto& r : from) {
        items.emplace_back(Json::object());
        fill(items.back().get_ref<Json::object_t&>(), r);
    }
    return out;
}

}  // namespace

Json answer(server::SyncState state) {
    using Object = Json::object_t;
    Json q = rows(state.q, [](Object& o, server::BankRow& r) {
        o.emplace("k", std::move(r.k));
        o.emplace("q", std::move(r.q));
        o.emplace("a", std::move(r.a));
        o.emplace("s", std::move(r.s));
        o.emplace("ty", std::move(r.ty));
        o.emplace("t", r.t);
    });
    Json h = rows(state.h, [](Object& o, server::HistoryRow& r) {
        o.emplace("id", std::move(r.id));
        o.emplace("t", r.t);
        o.emplace("q", std::move(r.q));
        o.emplace("a", std::move(r.a));
    });
    Json p = rows(state.p, [](Object& o, server::PaperRow& r) {
        o.emplace("code", std::move(r.code));
        o.emplace("title", std::move(r.title));
        o.emplace("t", r.t);
        o.emplace("key", std::move(r.key));
    });
    Json dev = Json::object();
    // Unlike the three lists, devices form an object keyed by id, so a repeated id keeps only its
    // last entry.
    for (const auto& d : state.devices) dev[d.id] = {{"id", d.id}, {"name", d.name}, {"os", d.os}, {"ts", d.ts}};
    Json out = Json::object();
    out["ok"] = true;
    out["q"] = std::move(q);
    out["h"] = std::move(h);
    out["p"] = std::move(p);
    out["dev"] = std::move(dev);
    out["message"] = "";
    return out;
}

}  // namespace sync_payload
