/*
 * Draws a text as a QR code image and encodes that image as PNG; a null image from the first step
 * becomes an empty byte array in the second.
 */
#include "qr_code/qr_code.h"

#include <qrencode.h>

#include <QBuffer>

#include <memory>

namespace qr_code {

QImage image(const std::string& text) {
    // The encoder takes a C string, so a NUL would silently cut the text short.
    if (text.empty() || text.find('\0') != std::string::npos) return {};
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    const int modules = code->width;
    // The quiet zone counts on both sides: 21 modules give (21 + 4) * 8 = 200 pixels.
    const int side = (modules + 2 * kQuietModules) * kModulePx;
    QImage out(side, side, QImage::Format_Grayscale8);
    out.fill(255);
    for (int y = 0; y < side; ++y) {
        const int my = y / kModulePx - kQuietModules;
        if (my < 0 || my >= modules) continue;
        uchar* line = out.scanLine(y);
        for (int x = 0; x < side; ++x) {
            const int mx = x / kModulePx - kQuietModules;
            // The lowest bit of a module is its colour; the others say what part it is.
            if (mx >= 0 && mx < modules && (code->data[my * modules + mx] & 1)) line[x] = 0;
        }
    }
    return out;
}

QByteArray png(const std::string& text) {
    const QImage img = image(text);
    if (img.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace qr_code
