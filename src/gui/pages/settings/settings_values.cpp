/*
 * Neither conversion reports an error: an unreadable port becomes the default, an unknown preset
 * name nullptr.
 */
#include "pages/settings/settings_values.h"

namespace settings {

int port_of(const QString& text) {
    bool ok = false;
    // " 8080 " gives 8080; "80a" and an empty text clear ok and give 18765.
    const int port = text.trimmed().toInt(&ok);
    return ok ? port : kDefaultRemotePort;
}

const config_store::Provider* preset_named(const std::string& name) {
    for (const auto& p : config_store::PROVIDERS())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace settings
