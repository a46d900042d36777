/*
 * Runs the cloud sync in the background on two timers that both lead to run_once. That starts a
 * job which calls cloud_sync::sync_now and hands its JSON result to take, where a success is
 * stored and either outcome is logged and signalled. The job handle doubles as the guard against
 * overlapping runs.
 */
#include "cloud_sync/auto_sync.h"

#include <QDateTime>
#include <QTimer>

#include <exception>

#include "cloud_sync/cloud_sync.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "net/error.h"

AutoSync::AutoSync(Host host, QObject* parent) : QObject(parent), host_(std::move(host)) {
    first_ = new QTimer(this);
    first_->setSingleShot(true);
    first_->setInterval(kFirstDelayMs);
    every_ = new QTimer(this);
    every_->setInterval(kIntervalMs);
    connect(first_, &QTimer::timeout, this, &AutoSync::run_once);
    connect(every_, &QTimer::timeout, this, &AutoSync::run_once);
}

void AutoSync::start() {
    const Json& cfg = host_.cfg();
    // With sync off or no code set nothing is armed, so switching sync on later needs another
    // start().
    if (!config_store::key::sync_auto(cfg) || config_store::key::sync_code(cfg).empty()) return;
    first_->start();
    every_->start();
}

// The first timer is single-shot and goes inactive after firing; from then on the repeating one
// keeps this true.
bool AutoSync::armed() const { return first_->isActive() || every_->isActive(); }

void AutoSync::run_once() {
    const Json& cfg = host_.cfg();
    // The settings are read again at each tick, so switching sync off takes effect while the
    // timers keep running. A tick during a run is dropped, not queued.
    if (!config_store::key::sync_auto(cfg) || config_store::key::sync_code(cfg).empty() || busy()) return;
    job_ = jobs::run<Json>(
        this,
        [](const jobs::Token& token) -> Json {
            try {
                // The job loads its own copy of the configuration and does not touch the window's
                // record from another thread.
                return cloud_sync::sync_now(config_store::load(), [token] { return token.cancelled(); });
            } catch (const net::Error& e) {
                // Exceptions become the same object as an ordinary failure, so take has one shape
                // to handle.
                return Json{{"ok", false}, {"msg", e.text()}};
            } catch (const std::exception& e) {
                return Json{{"ok", false}, {"msg", e.what()}};
            }
        },
        [this](Json result) { take(result); }, Json{{"ok", false}, {"msg", "未知原因"}});
}

void AutoSync::take(const Json& result) {
    const std::string msg = json::str_of(result, "msg");
    if (json::bool_of(result, "ok")) {
        Json saved;
        const auto stored = config_store::update(
            [&result](Json& cfg) {
                cfg["sync_last"] = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm 已同步")).toStdString();
                const auto devices = result.find("devices");
                // An empty or missing list leaves the devices stored earlier in place.
                if (devices != result.end() && devices->is_array() && !devices->empty()) cfg["sync_devices"] = *devices;
            },
            &saved);
        // The window gets the new record only if it was really stored. took may be left unset; log
        // is called unchecked and must be set.
        if (stored.first && host_.took) host_.took(saved);
        host_.log(QStringLiteral("云同步：") + QString::fromStdString(msg.empty() ? std::string("完成") : msg));
    } else {
        host_.log(QStringLiteral("云同步失败：") + QString::fromStdString(msg.empty() ? std::string("未知原因") : msg));
    }
    emit finished(result);
}
