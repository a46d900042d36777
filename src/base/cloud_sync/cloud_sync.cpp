/*
 * Exchanges the question bank, the history and the paper records with the sync service. sync_now
 * gathers the local data, pulls and merges the remote questions, pushes what it gathered, and then
 * merges the questions, history and papers in the push answer. Requests go through call, which
 * turns network errors into a status and an object, and reason makes the user's message from
 * these. The bank, the history file and the configuration are shared with the rest of the program,
 * so a sync holds a mutex from start to end.
 */
#include "cloud_sync/cloud_sync.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "net/error.h"
#include "net/http.h"
#include "online_quiz/paper_service.h"
#include "question_bank/question_bank.h"
#include "unicode/unicode.h"

namespace cloud_sync {

namespace {

constexpr const char* kNoCode = "还没设置同步码（先去设置 → 常规 → 云同步）";
constexpr const char* kBankUnusable = "题库文件打不开，这次没有同步";
constexpr const char* kWrongKey = "同步密钥不对";
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";
// How many history lines merge_history asks for when checking what is already here; an entry whose
// match lies beyond them would be added again.
constexpr int kKnownHistory = 2000;
constexpr std::chrono::seconds kTimeout{20};

std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// The limit counts code points, not bytes, so a cut never splits a UTF-8 sequence; 3000 Chinese
// characters pass a limit of 3000 although they take 9000 bytes.
std::string cut(const std::string& text, size_t limit) {
    const std::u32string chars = unicode::to_u32(text);
    return chars.size() <= limit ? text : unicode::to_utf8(std::u32string_view(chars).substr(0, limit));
}

// A stored value as Python's "%s" would write it: missing and null as "".
std::string as_stored(const Json& line, const char* key) {
    const auto it = line.find(key);
    if (it == line.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : json::dump_line(*it);
}

// Encodes everything outside the URL's unreserved characters: "a&b" becomes "a%26b".
std::string encoded(const std::string& value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

// (status, answer object). A status of 0 means nothing usable came back;
// then the object says why in `message`. Error statuses come back, never
// as exceptions, so a 403 can be told apart.
std::pair<int, Json> call(const std::string& base, const char* method, const std::string& path, const Json* body,
                          const std::string& secret, const std::function<bool()>& cancelled = {}) {
    net::Request req;
    req.method = method;
    req.url = base + path;
    req.headers = {{"Content-Type", "application/json; charset=utf-8"},
                   {"User-Agent", online_quiz::user_agent(base)}};
    if (body) req.body = json::dump_line(*body);
    req.timeout = kTimeout;
    // Keeps an HTTP error status in the response instead of an exception, which reason needs to
    // recognise 403.
    req.raise_for_status = false;
    if (!secret.empty()) req.secrets = {secret};
    req.cancelled = cancelled;
    try {
        const net::Response resp = net::request(req);
        const std::string text = unicode::to_utf8(unicode::to_u32(std::string_view(resp.body)));
        auto parsed = json::parse(text);
        const bool object = parsed && parsed->is_object();
        if (resp.status >= 200 && resp.status <= 299) {
            // A 2xx answer that is not a JSON object counts as no answer, so callers can read
            // fields without checking the type again.
            if (!object)
                return {0, Json{{"ok", false},
                                {"message", net::Error(net::Kind::BadResponseError, "服务器返回的不是 JSON（可能被网关拦了）").text()}}};
            return {resp.status, std::move(*parsed)};
        }
        // An error page that is not JSON yields an empty object beside its real status; reason
        // then falls back to the text with the number.
        return {resp.status, object ? std::move(*parsed) : Json::object()};
    } catch (const net::Error& e) {
        // Only network errors are turned into a result here; other exceptions pass on to the
        // caller.
        return {0, Json{{"ok", false}, {"message", e.text()}}};
    }
}

Json failure(const std::string& msg) { return Json{{"ok", false}, {"msg", msg}}; }

// The failure text of a pull or push that did not succeed.
std::string reason(int status, const Json& answer, const char* fallback) {
    // Comes before the service's own message, so a 403 has the same wording whatever the body
    // says. A 502 with an HTML body has no message and gives "拉取失败（502）" for a pull.
    if (status == 403) return kWrongKey;
    std::string message = json::str_of(answer, "message");
    if (!message.empty()) return message;
    return QString::fromUtf8(fallback).arg(status).toStdString();
}

// Stricter than call: a 201 is passed on by call but counts as a failure here, and so does a 200
// whose object does not say ok.
bool succeeded(int status, const Json& answer) { return status == 200 && json::bool_of(answer, "ok"); }

// The values of an answer's `dev` object.
Json devices_of(const Json& answer) {
    // Stays an array when `dev` is missing or not an object, so callers can store or count it
    // directly. The ids used as keys are dropped.
    Json devices = Json::array();
    if (const auto dev = answer.find("dev"); dev != answer.end() && dev->is_object())
        for (const auto& [id, record] : dev->items()) devices.push_back(record);
    return devices;
}

std::string pull_path(const std::string& code, const std::string& key) {
    return "/api/sync?code=" + encoded(code) + "&key=" + encoded(key);
}

Json paper_entries(const Json& cfg) {
    Json out = Json::array();
    const Json papers = config_store::key::papers(cfg);
    for (const auto& [code, record] : papers.items()) {
        // A damaged record is still listed under its code, with its fields read from an empty
        // object.
        const Json r = record.is_object() ? record : Json::object();
        out.push_back(Json{{"code", code}, {"title", json::str_of(r, "title")}, {"t", json::int_of(r, "t")},
                           {"key", json::str_of(r, "key")}});
    }
    return out;
}

// Paper records of the push answer taken over when new or newer; how many.
int merge_papers(const Json& remote) {
    if (!remote.is_array()) return 0;
    int got = 0;
    const auto result = config_store::update([&](Json& cfg) {
        // Reset inside the callback, so the count belongs to the run that produced the stored
        // record.
        got = 0;
        Json papers = config_store::key::papers(cfg);
        for (const Json& entry : remote) {
            if (!entry.is_object()) continue;
            const std::string code = json::str_of(entry, "code");
            if (code.empty()) continue;
            const auto local = papers.find(code);
            const std::int64_t local_t = local != papers.end() && local->is_object() ? json::int_of(*local, "t") : 0;
            const std::int64_t t = json::int_of(entry, "t");
            // On equal times the local record stays: with a local t of 100, a remote 100 is
            // skipped and 101 replaces it. A code not known here is taken whatever its time.
            if (local != papers.end() && t <= local_t) continue;
            papers[code] = Json{{"key", json::str_of(entry, "key")}, {"title", json::str_of(entry, "title")}, {"t", t}};
            ++got;
        }
        // Writes back the merged copy, so papers known only on this device survive.
        if (got > 0) cfg["papers"] = std::move(papers);
    });
    // A failed store means nothing was taken over, whatever the loop counted.
    return result.first ? got : 0;
}

}  // namespace

// Derives an id from time, question and answer, so a line gets the same one at each sync without
// storing it. Callers must pass the full line, not the cut text. Changing the format or the length
// would give existing lines new ids, and merge_history would no longer recognise them.
std::string detail::entry_id(const Json& line) {
    const std::string text = as_stored(line, "t") + "|" + as_stored(line, "q") + "|" + as_stored(line, "a");
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex();
    return digest.left(16).toStdString();
}

Json detail::device_info() {
    const Json cfg = config_store::load();
    std::string id = config_store::key::device_id(cfg);
    std::string name = config_store::key::device_name(cfg);
    if (id.empty() || name.empty()) {
        // Made under the configuration's lock, so two first syncs agree on one id.
        Json saved;
        const auto made = config_store::update(
            [](Json& stored) {
                // Tested again on the stored record, because another thread may have filled it in
                // since the load above; an existing id must not be replaced.
                if (config_store::key::device_id(stored).empty())
                    stored["device_id"] = "dev-" + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower().toStdString();
                if (config_store::key::device_name(stored).empty()) {
                    const std::string host = QSysInfo::machineHostName().toStdString();
                    stored["device_name"] = host.empty() ? std::string("PC") : host;
                }
            },
            &saved);
        // If the store fails, the values loaded at the top are used, and these may be empty.
        if (made.first) {
            id = config_store::key::device_id(saved);
            name = config_store::key::device_name(saved);
        }
    }
    std::string os;
    if (QSysInfo::productType() == QLatin1String("windows")) {
        os = "Windows";
    } else {
        const QString kernel = QSysInfo::kernelType();
        // Only the first letter is raised: "linux" becomes "Linux".
        if (!kernel.isEmpty()) os = (kernel.left(1).toUpper() + kernel.mid(1)).toStdString();
    }
    return Json{{"id", id}, {"name", name}, {"os", os}};
}

// Turns stored lines into the service's form, in the reverse of the order load_history returns
// them. The stored time is read as local time and sent as milliseconds since the epoch.
Json local_history(int limit) {
    std::vector<Json> lines = config_store::load_history(limit);
    Json out = Json::array();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const Json& line = *it;
        const QDateTime when = QDateTime::fromString(QString::fromStdString(as_stored(line, "t")), kTimeFormat);
        const std::string sid = json::str_of(line, "sid");
        // A line that came from another device keeps the id it arrived with. For the others the id
        // is computed from the uncut line, before the question and answer are shortened below.
        out.push_back(Json{{"id", sid.empty() ? detail::entry_id(line) : sid},
                           {"t", when.isValid() ? when.toMSecsSinceEpoch() : now_ms()},
                           {"q", cut(as_stored(line, "q"), 3000)},
                           {"a", cut(as_stored(line, "a"), 4000)}});
    }
    return out;
}

// Appends the remote entries whose ids are not among the local ones and returns how many were
// written. Existing lines are never changed, so a remote entry with a known id is skipped even if
// its text differs.
int merge_history(const Json& remote_items) {
    if (!remote_items.is_array()) return 0;
    std::unordered_set<std::string> known;
    for (const Json& entry : local_history(kKnownHistory)) known.insert(entry["id"].get<std::string>());
    std::vector<Json> lines;
    for (const Json& item : remote_items) {
        if (!item.is_object()) continue;
        const std::string id = json::str_of(item, "id");
        if (known.count(id)) continue;
        const std::string t = QDateTime::fromMSecsSinceEpoch(json::int_of(item, "t")).toString(kTimeFormat).toStdString();
        Json line = config_store::history_entry(json::str_of(item, "q"), json::str_of(item, "a"), 0, false, true, t);
        // The id it came with: a cut text or another time zone would give the
        // line a new id, and every later sync would bring it back again.
        if (!id.empty()) line["sid"] = id;
        lines.push_back(std::move(line));
        // Makes an id that occurs twice in the same batch count once.
        known.insert(id);
    }
    if (lines.empty()) return 0;
    // The lines are appended in one call, so a failure reports 0 and not a partial number.
    return config_store::append_history_lines(lines) ? static_cast<int>(lines.size()) : 0;
}

std::string web_page(const std::string& base, const std::string& code) {
    // A blank code gives the plain page address, without a "#".
    const std::string c = unicode::strip(code);
    return base + "/sync.html" + (c.empty() ? std::string() : "#" + encoded(c));
}

// Codes and keys of the service are URL-safe and pass unchanged; a typed
// "&" or "#" must not end the value early.
std::string pairing_address(const std::string& base, const std::string& code, const std::string& key) {
    return base + "/sync.html?code=" + encoded(unicode::strip(code)) + "&key=" + encoded(unicode::strip(key));
}

// Returns the service's object as it came and drops the status. Failure text is therefore under
// "message", not "msg" as in the results of sync_now and fetch_devices, and after an error status
// without JSON the object is empty.
Json new_sync_code(const Json& cfg, const std::function<bool()>& cancelled) {
    return call(config_store::key::service_base(cfg), "POST", "/api/sync/new", nullptr, {}, cancelled).second;
}

Json new_sync_code() { return new_sync_code(config_store::load()); }

Json sync_now() { return sync_now(config_store::load()); }

// Uses the same pull request as a sync but takes only the device list from it; nothing is merged
// or stored.
Json fetch_devices(const Json& cfg, const std::function<bool()>& cancelled) {
    const std::string code = config_store::key::sync_code(cfg);
    const std::string key = config_store::key::sync_key(cfg);
    if (code.empty() || key.empty()) return failure(kNoCode);
    const std::string base = config_store::key::service_base(cfg);
    const auto [status, answer] = call(base, "GET", pull_path(code, key), nullptr, key, cancelled);
    if (!succeeded(status, answer)) return failure(reason(status, answer, "拉取失败（%1）"));
    return Json{{"ok", true}, {"devices", devices_of(answer)}};
}

Json sync_now(const Json& cfg, const std::function<bool()>& cancelled) {
    static std::mutex one_at_a_time;
    // Held through both requests, so a second caller waits for the whole first sync. It then works
    // with the cfg it was given, which may have been loaded before that sync changed the
    // configuration.
    const std::lock_guard<std::mutex> hold(one_at_a_time);
    const std::string code = config_store::key::sync_code(cfg);
    const std::string key = config_store::key::sync_key(cfg);
    if (code.empty() || key.empty()) return failure(kNoCode);
    const std::string base = config_store::key::service_base(cfg);
    // A bank file that cannot be used would make the merge a silent no-op
    // reported as done: say why and send nothing.
    if (!question_bank::init_db()) {
        const std::string problem = question_bank::file_problem();
        return failure(problem.empty() ? std::string(kBankUnusable) : problem);
    }

    // Collected before the pull: what the pull brings is not sent back.
    Json payload{{"code", code}, {"key", key}, {"q", question_bank::export_sync()}, {"h", local_history()},
                 {"p", paper_entries(cfg)}};
    const int sent = static_cast<int>(payload["q"].size());

    const auto [pull_status, pulled] = call(base, "GET", pull_path(code, key), nullptr, key, cancelled);
    if (!succeeded(pull_status, pulled)) return failure(reason(pull_status, pulled, "拉取失败（%1）"));
    // Merged before the push, so if the push fails, these questions stay in the bank although the
    // result says failure. Only the questions are used from the pull; history and papers come from
    // the push answer.
    auto [added, updated] = question_bank::apply_remote(pulled.contains("q") ? pulled["q"] : Json::array());

    // Asked for only after a successful pull, so a sync refused for a wrong key does not create a
    // device id.
    payload["device"] = detail::device_info();
    // Our clock, so the service can correct a device whose clock is wrong.
    payload["device"]["now"] = now_ms();
    const auto [push_status, pushed] = call(base, "POST", "/api/sync", &payload, key, cancelled);
    if (!succeeded(push_status, pushed)) return failure(reason(push_status, pushed, "上传失败（%1）"));

    // Named, not a temporary, because q may refer to it until the result is built.
    const Json empty = Json::array();
    const Json& q = pushed.contains("q") ? pushed["q"] : empty;
    // The answer to the push is merged as well and both rounds are summed: 3 added by the pull and
    // 1 here are reported as 4.
    const auto [added2, updated2] = question_bank::apply_remote(q);
    added += added2;
    updated += updated2;
    const int hist_added = merge_history(pushed.contains("h") ? pushed["h"] : empty);
    const int papers_got = merge_papers(pushed.contains("p") ? pushed["p"] : empty);

    const Json devices = devices_of(pushed);

    // The paper count is left out of the message and is found only in papers_got.
    const std::string msg =
        QStringLiteral("同步完成：新增 %1、更新 %2、历史 +%3").arg(added).arg(updated).arg(hist_added).toStdString();
    return Json{{"ok", true},
                {"added", added},
                {"updated", updated},
                {"hist_added", hist_added},
                {"papers_got", papers_got},
                {"devices", devices},
                {"sent", sent},
                {"total", q.is_array() ? q.size() : 0u},
                {"msg", msg}};
}

}  // namespace cloud_sync
