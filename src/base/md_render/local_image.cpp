/*
 * Loads a local picture through checks that go from cheap to costly: the scheme, a bounded read of
 * the file, the format, the size in the header, and only then the pixels. A failed check ends in
 * nullopt, for which broken_image offers a drawn substitute.
 */
#include "md_render/local_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "platform.h"

namespace md_render {

std::optional<QImage> read_local_image(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const auto bytes = platform::read_regular_file(QFile::encodeName(url.toLocalFile()).toStdString(), kMaxImageBytes);
    if (!bytes) return std::nullopt;
    QByteArray data = QByteArray::fromStdString(*bytes);
    // The buffer refers to data without copying it, so data has to outlive the reader.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Raster formats only: an SVG can name further files of its own.
    static const QByteArrayList raster = {"png", "jpeg", "jpg", "gif", "bmp", "ico"};
    if (!raster.contains(reader.format())) return std::nullopt;
    // The size in the header, before anything is allocated for the pixels.
    const QSize size = reader.size();
    // Multiplied as long long because 50000 by 50000 would overflow an int. 8000 by 5000 is
    // exactly the limit and passes.
    if (!size.isValid() || static_cast<long long>(size.width()) * size.height() > kMaxImagePixels)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

QImage broken_image() {
    // Drawn on the first call; later calls return the same picture.
    static const QImage mark = [] {
        QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x7f, 0x88, 0x96), 1.5));
        p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 3, 3);
        p.setPen(QPen(QColor(0xe5, 0x53, 0x4b), 2));
        p.drawLine(QPointF(6, 6), QPointF(14, 14));
        p.drawLine(QPointF(14, 6), QPointF(6, 14));
        return img;
    }();
    return mark;
}

}  // namespace md_render
