/*
 * Turns the service's device records into the texts of the settings page. Fields are read through
 * text_of and ts_of, so a missing one becomes an empty text or 0 and each function chooses its own
 * fallback. Nothing is kept between calls.
 */
#include "pages/settings/device_texts.h"

#include <QDateTime>

#include <algorithm>

namespace device_texts {

namespace {

QString text_of(const Json& device, const char* key) { return QString::fromStdString(json::str_of(device, key)); }

long long ts_of(const Json& device) { return json::int_of(device, "ts", 0); }

// 0 stands for an unknown time and gives an empty text instead of a date in 1970. Other values are
// shown in the computer's time zone.
QString local_time(long long ms, const char* format) {
    return ms == 0 ? QString() : QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
}

}  // namespace

// Entries that are not objects are dropped, and input that is not an array gives an empty array.
Json newest_first(const Json& devices) {
    std::vector<Json> list;
    if (devices.is_array())
        for (const Json& d : devices)
            if (d.is_object()) list.push_back(d);
    // Times 5, 9, 5 and a missing one come out as 9, 5, 5, missing, with the two 5s in their first
    // order.
    std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return ts_of(a) > ts_of(b); });
    Json out = Json::array();
    for (Json& d : list) out.push_back(std::move(d));
    return out;
}

QString title(const Json& device) {
    const QString name = text_of(device, "name");
    if (!name.isEmpty()) return name;
    const QString id = text_of(device, "id");
    return id.isEmpty() ? QStringLiteral("未命名设备") : id;
}

QString details(const Json& device, bool mine) {
    const QString os = text_of(device, "os");
    const QString id = text_of(device, "id");
    const long long ts = ts_of(device);
    // All four texts go into one arg() call, so a "%3" inside a device's own os or id is not
    // filled in by a later text, as it would be with chained calls.
    return QStringLiteral("系统：%1\n标识：%2\n最近同步：%3\n%4")
        .arg(os.isEmpty() ? QStringLiteral("未知") : os, id.isEmpty() ? QStringLiteral("-") : id,
             ts == 0 ? QStringLiteral("未知") : local_time(ts, "yyyy-MM-dd HH:mm"),
             mine ? QStringLiteral("已标记为「我的设备」") : QStringLiteral("不是「我的设备」"));
}

// A device without name and id reads as in the list, not as a blank line.
QString dialog_entry(const Json& device) {
    return QStringLiteral("%1  ·  %2  ·  最近同步 %3")
        .arg(title(device), text_of(device, "os"), local_time(ts_of(device), "MM-dd HH:mm"));
}

bool is_mine(const Json& device, const std::vector<std::string>& mine) {
    const std::string id = json::str_of(device, "id");
    // An empty id matches nothing, even if the list holds an empty string.
    return !id.empty() && std::find(mine.begin(), mine.end(), id) != mine.end();
}

}  // namespace device_texts
