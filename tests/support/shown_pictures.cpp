/*
 * Lays the document out at the given width, then walks its blocks and fragments and turns each
 * image's resource into a QImage.
 */
#include "shown_pictures.h"

#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

namespace test_support {

std::vector<QImage> shown_pictures(QTextDocument& doc, int width) {
    doc.setTextWidth(width);
    // Called for its effect: asking for the size forces the layout.
    doc.size();
    std::vector<QImage> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            // A resource may be an image, a pixmap or encoded bytes; one that cannot be decoded
            // still adds a null QImage, so positions hold.
            const QVariant v = doc.resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
            if (v.userType() == QMetaType::QImage)
                out.push_back(v.value<QImage>());
            else if (v.userType() == QMetaType::QPixmap)
                out.push_back(v.value<QPixmap>().toImage());
            else
                out.push_back(QImage::fromData(v.toByteArray()));
        }
    return out;
}

}  // namespace test_support
