#pragma once
// Small conversions between the settings controls and the record, shared by
// the settings sub-pages.

#include <QString>

#include <string>

#include "config_store/configuration.h"

namespace settings {

inline constexpr int kDefaultRemotePort = 18765;

// The port field as the record stores it: the trimmed text as a whole
// number, 18765 when it is empty or not a number. No range check.
int port_of(const QString& text);

// The provider preset of that name; nullptr when no preset has it.
const config_store::Provider* preset_named(const std::string& name);

}  // namespace settings
