/*
 * Writes the PNG to a temporary folder and returns what zbarimg prints for it, less one trailing
 * newline.
 */
#include "qr_decode.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace test_support {

std::string qr_decoded(const QByteArray& png) {
    QTemporaryDir dir;
    const QString path = dir.filePath("code.png");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return "<not written>";
    // Closing flushes the buffered bytes, which zbarimg might otherwise miss.
    file.close();
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", "-Sbinary", path});
    if (!zbar.waitForFinished(30000)) return "<zbarimg hangs>";
    QByteArray out = zbar.readAllStandardOutput();
    if (out.endsWith('\n')) out.chop(1);
    return out.toStdString();
}

}  // namespace test_support
