#include "theme/system_theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include "platform.h"

namespace theme {

namespace {

const char* const kPortal = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kSettings = "org.freedesktop.portal.Settings";
// Start-up waits for this at most; a healthy portal answers in milliseconds.
constexpr int kPortalTimeoutMs = 800;

// Unwraps the variant that a portal reply carries (Read wraps it twice).
QVariant unwrap(QVariant v) {
    while (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

std::optional<bool> portal_prefers_light(const QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    // Only a running portal: asking an activatable one would start it and
    // make start-up wait.
    const QDBusConnectionInterface* names = bus.interface();
    if (!names || !names->isServiceRegistered(QString::fromLatin1(kPortal)).value()) return std::nullopt;
    const QVariantList args{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
    QDBusConnection conn = bus;
    // ReadOne since version 2 of the interface; Read on older portals.
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortal), QString::fromLatin1(kPortalPath),
                                                           QString::fromLatin1(kSettings), QString::fromLatin1(method));
        call.setArguments(args);
        const QDBusMessage reply = conn.call(call, QDBus::Block, kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage &&
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            continue;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        bool ok = false;
        const uint scheme = unwrap(reply.arguments().first()).toUInt(&ok);
        if (!ok) return std::nullopt;
        // 1 prefers dark, 2 prefers light, 0 (or anything else) states nothing.
        if (scheme == 1) return false;
        if (scheme == 2) return true;
        return std::nullopt;
    }
    return std::nullopt;
}

bool system_is_light() {
    if (const auto light = portal_prefers_light(QDBusConnection::sessionBus())) return *light;
    if (const auto dark = platform::desktop_prefers_dark()) return !*dark;
    return true;
}

void apply_backdrop(QWidget*, bool) {}

}  // namespace theme
