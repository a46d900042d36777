/*
 * Fetches the dashboard of one published paper over HTTP and prepares what is displayed around it.
 * A request either yields a JSON object or throws net::Error, which dashboard_failure turns into a
 * message. Separately, the paper list is read from the configuration, and raw JSON times become
 * short texts, with "-" standing in for unusable values.
 */
#include "online_quiz/dashboard.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "config_store/settings.h"
#include "net/http.h"
#include "unicode/unicode.h"

namespace online_quiz {

namespace {

// Encodes reserved characters, so that a "&" or "=" inside a key can't split the query string.
std::string query_value(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// Numbers only; the service may send either kind.
bool number(const Json& v, double& out) {
    // Numeric text such as "5" is refused too, and callers then keep their own fallback.
    if (!v.is_number()) return false;
    out = v.get<double>();
    return std::isfinite(out);
}

}  // namespace

Json dashboard(const std::string& base, const std::string& code, const std::string& key,
               std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    net::Request req;
    req.url = base + "/api/dash?code=" + query_value(code) + "&key=" + query_value(key);
    req.timeout = limit;
    req.deadline = std::chrono::steady_clock::now() + limit;
    req.follow_redirects = true;
    req.cancelled = cancelled;
    // The key is listed in both forms because the URL carries the encoded one, which differs once
    // a character needed escaping.
    req.secrets = {key, query_value(key)};
    const net::Response resp = net::request(req);
    if (resp.status < 200 || resp.status > 299)
        throw net::Error(net::Kind::HTTPError, std::to_string(resp.status), resp.status);
    const std::string text = unicode::to_utf8(unicode::to_u32(std::string_view(resp.body)));
    auto answer = json::parse(text);
    // A success status isn't enough: a gateway's HTML page may arrive with 200, and a JSON array
    // or plain value is refused as well.
    if (!answer || !answer->is_object())
        throw net::Error(net::Kind::BadResponseError, "服务器返回的不是 JSON（可能被网关拦了）");
    return std::move(*answer);
}

QString dashboard_failure(const net::Error& error) {
    if (error.kind() == net::Kind::HTTPError && error.status() == 403) return QStringLiteral("作者密钥不对");
    return QString::fromStdString(error.text());
}

std::vector<PublishedPaper> published_papers(const Json& cfg) {
    std::vector<PublishedPaper> out;
    const Json papers = config_store::key::papers(cfg);
    for (const auto& [code, entry] : papers.items()) {
        if (!entry.is_object()) continue;
        PublishedPaper p;
        p.code = QString::fromStdString(code);
        p.key = QString::fromStdString(json::str_of(entry, "key"));
        p.title = QString::fromStdString(json::str_of(entry, "title"));
        double t = 0;
        // Without a usable time, t stays 0 and the paper sorts behind those with a positive time.
        if (entry.contains("t") && number(entry["t"], t)) p.t = static_cast<long long>(t);
        if (p.code.isEmpty()) continue;
        out.push_back(std::move(p));
    }
    // Stable, so papers with equal times, such as several unknown ones, keep the order they had in
    // the configuration.
    std::stable_sort(out.begin(), out.end(), [](const PublishedPaper& a, const PublishedPaper& b) { return a.t > b.t; });
    return out;
}

QString time_text(const Json& ms) {
    double value = 0;
    if (!number(ms, value) || static_cast<long long>(value) == 0) return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value)).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString duration_text(const Json& seconds) {
    double value = 0;
    if (!number(seconds, value)) return QStringLiteral("-");
    // The fraction is dropped before the cases are chosen: 0.9 gives "-", 59.9 gives "59 秒" and
    // 125.7 gives "2 分 5 秒".
    const long long whole = static_cast<long long>(value);
    if (whole <= 0) return QStringLiteral("-");
    if (whole < 60) return QStringLiteral("%1 秒").arg(whole);
    return QStringLiteral("%1 分 %2 秒").arg(whole / 60).arg(whole % 60);
}

}  // namespace online_quiz
