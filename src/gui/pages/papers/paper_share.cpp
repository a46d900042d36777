/*
 * Publishes a paper in two requests, first the document and then the claim of its owner key, and
 * builds the addresses made from its code. In the outcome, ok speaks of the publishing alone and
 * claimed of the second step. remember_paper checks neither; that is left to its caller.
 */
#include "pages/papers/paper_share.h"

#include <QDateTime>
#include <QSysInfo>

#include "config_store/configuration.h"
#include "net/error.h"
#include "online_quiz/online_quiz.h"
#include "online_quiz/owner_key.h"
#include "online_quiz/paper_service.h"

QString share_author() { return QStringLiteral("PC-") + QSysInfo::machineHostName(); }

ShareOutcome publish_paper(const std::string& base, const Json& doc, const QString& author, const std::string& sync_key,
                           const std::function<bool()>& cancelled) {
    ShareOutcome out;
    try {
        out.link = QString::fromStdString(online_quiz::share(base, doc, author.toStdString(), {}, std::chrono::seconds(25), cancelled));
    } catch (const net::Error& e) {
        out.error = QString::fromStdString(e.text());
        return out;
    }
    out.ok = true;
    out.code = online_quiz::code_from(out.link);
    out.key = QString::fromStdString(online_quiz::owner_key(sync_key));
    // Without a code or a key there is nothing to claim with. The document is published all the
    // same, so this returns ok true and claimed false.
    if (out.code.isEmpty() || out.key.isEmpty()) return out;
    try {
        out.claimed = online_quiz::claim_owner(base, out.code.toStdString(), out.key.toStdString(),
                                                std::chrono::seconds(15), cancelled);
    } catch (const net::Error&) {
        // The publishing stands, so ok stays true and the claim's error text is not passed on.
        out.claimed = false;
    }
    return out;
}

bool remember_paper(const QString& code, const QString& key, const QString& title) {
    const long long now = QDateTime::currentMSecsSinceEpoch();
    return config_store::update([&](Json& cfg) {
               // Indexing by code needs an object, so a missing or odd `papers` is replaced by an
               // empty one. An entry with the same code is overwritten.
               if (!cfg.contains("papers") || !cfg["papers"].is_object()) cfg["papers"] = Json::object();
               cfg["papers"][code.toStdString()] = {{"key", key.toStdString()}, {"title", title.toStdString()}, {"t", now}};
           })
        .first;
}

QString paper_link(const std::string& base, const QString& code) {
    return QString::fromStdString(base) + QStringLiteral("/s/") + code;
}

QString dash_link(const std::string& base, const QString& code) {
    return QString::fromStdString(base) + QStringLiteral("/dash.html#") + code;
}
