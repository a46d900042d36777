#pragma once
// QR codes read back by a real decoder (zbarimg from zbar-tools).

#include <QByteArray>

#include <string>

namespace test_support {

// What zbarimg reads off the PNG bytes; "" when it finds no code, and a
// text in angle brackets when it cannot run.
std::string qr_decoded(const QByteArray& png);

}  // namespace test_support
