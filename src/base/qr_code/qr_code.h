#pragma once
// QR codes for the addresses a phone opens: the smallest symbol that holds
// the text at error-correction level M, black modules on white, 8 pixels a
// module, a quiet zone of 2 modules.

#include <QByteArray>
#include <QImage>

#include <string>

namespace qr_code {

inline constexpr int kModulePx = 8;
inline constexpr int kQuietModules = 2;

// Null when the text does not fit in a QR code.
QImage image(const std::string& text);
// The same as PNG bytes; empty when the text does not fit.
QByteArray png(const std::string& text);

}  // namespace qr_code
