/*
 * Looks for a newer release at two sources in turn. The version record of the site wins if it
 * names a version; otherwise the latest release of the repository is asked. Failures travel as
 * exceptions from get_json into the try block of their source, where they become text. The note
 * about the first source is kept aside and reaches the caller only if the second fails too.
 */
#include "updater/update_check.h"

#include <QString>

#include <algorithm>
#include <exception>

#include "build_settings.h"
#include "config_store/settings.h"
#include "net/error.h"
#include "net/http.h"
#include "unicode/unicode.h"
#include "updater/version.h"

namespace updater {

namespace {

// Throws on network failure, on a status outside 200 to 299 and on text that is not JSON, so call
// it inside a try block. The deadline is set per call, which gives the second source its own full
// limit.
Json get_json(const std::string& url, std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    net::Request r;
    r.url = url;
    r.headers = {{"User-Agent", kUserAgent}, {"Accept", "application/json"}};
    r.timeout = limit;
    r.deadline = std::chrono::steady_clock::now() + limit;
    r.follow_redirects = true;
    r.cancelled = cancelled;
    const net::Response resp = net::request(r);
    if (resp.status < 200 || resp.status > 299)
        throw net::Error(net::Kind::HTTPError, std::to_string(resp.status), resp.status);
    // Invalid bytes become U+FFFD rather than failing the whole answer.
    const std::string text = unicode::to_utf8(unicode::to_u32(std::string_view(resp.body)));
    auto answer = json::parse(text);
    if (!answer) throw net::Error(net::Kind::BadResponseError, "回答不是 JSON");
    return std::move(*answer);
}

// A net::Error supplies its own wording; other exceptions get a general prefix.
std::string failure_text(const std::exception& e) {
    if (const auto* n = dynamic_cast<const net::Error*>(&e)) return n->text();
    return std::string("Error: ") + e.what();
}

bool ends_with_suffix(const std::string& name) {
    // Lower-cased first, so an asset named "Setup.RUN" matches too.
    return QString::fromStdString(name).toLower().endsWith(QLatin1String(kInstallerSuffix));
}

}  // namespace

Sources sources_for(const Json& cfg) {
    return {config_store::key::service_base(cfg), build_settings::kReleasesApi, build_settings::kReleaseRepo};
}

CheckResult check(const Sources& from, std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    std::string site_note;
    try {
        const Json rec = get_json(from.site_base + "/download/version.json", limit, cancelled);
        CheckResult r;
        r.latest = without_v(json::str_of(rec, "version"));
        if (!r.latest.empty()) {
            r.ok = true;
            r.url = json::str_of(rec, "url");
            // A record without a link still leads to an installer, through the fixed address on
            // the site.
            if (r.url.empty()) r.url = from.site_base + "/download/Solvara-PC-latest" + kInstallerSuffix;
            r.notes = json::str_of(rec, "notes");
            // A negative size becomes 0, which stands for unknown.
            r.size = std::max(0LL, json::int_of(rec, "size"));
            r.has_update = is_newer(r.latest);
            return r;
        }
        // An empty version throws nothing, so it needs its own note before control falls through
        // to the second source.
        site_note = "site: empty version";
    } catch (const std::exception& e) {
        site_note = "site: " + failure_text(e);
    }

    try {
        const Json rel = get_json(from.releases_api + "/repos/" + from.repo + "/releases/latest", limit, cancelled);
        CheckResult r;
        r.ok = true;
        r.latest = without_v(json::str_of(rel, "tag_name"));
        r.notes = json::str_of(rel, "body");
        // value() works on objects alone, so an answer of another type is treated as having no
        // assets.
        const Json assets = rel.is_object() ? rel.value("assets", Json::array()) : Json::array();
        // The default applies just to a missing key; "assets" may be present with another type,
        // such as null.
        if (assets.is_array()) {
            for (const Json& a : assets) {
                if (!ends_with_suffix(json::str_of(a, "name"))) continue;
                r.url = json::str_of(a, "browser_download_url");
                r.size = std::max(0LL, json::int_of(a, "size"));
                // The first matching asset decides; later ones are ignored.
                break;
            }
        }
        // Unlike the site, this source has no fallback link, so a newer release without a matching
        // asset counts as answered but offers no update.
        r.has_update = !r.latest.empty() && !r.url.empty() && is_newer(r.latest);
        return r;
    } catch (const std::exception& e) {
        CheckResult r;
        r.error = site_note + " | github: " + failure_text(e);
        return r;
    }
}

}  // namespace updater
