#include "theme/glyph_icon.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

#include "app/resource_path.h"

namespace theme {

namespace {

struct GlyphFile {
    char32_t code;
    const char* file;
};

// Code points of the icon font the navigation uses, and the Fluent System
// Icon that shows the same thing. The build copies exactly these files.
constexpr GlyphFile kGlyphFiles[] = {
    {0xE713, "settings_20_regular.svg"},  // Setting
    {0xE721, "search_20_regular.svg"},    // Search
    {0xE774, "globe_20_regular.svg"},     // Globe
    {0xE7B8, "box_20_regular.svg"},       // Package
    {0xE81C, "history_20_regular.svg"},   // History
    {0xE8F1, "library_20_regular.svg"},   // Library
    {0xE946, "info_20_regular.svg"},      // Info
};

// Paints the SVG at `path` into the square `box` of `canvas`, then replaces
// its colour by `color`, keeping the shape's coverage.
bool paint_svg(QImage& canvas, const QString& path, const QRectF& box, const QColor& color) {
    if (!QFile::exists(path)) return false;
    QSvgRenderer svg(path);
    if (!svg.isValid()) return false;
    QImage shape(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, box);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shape.rect(), color);
    }
    QPainter p(&canvas);
    p.drawImage(0, 0, shape);
    return true;
}

void paint_text(QImage& canvas, char32_t ch, int pixel_size, const QColor& color) {
    QFont font(QStringLiteral("Segoe Fluent Icons"));
    font.setPixelSize(std::max(1, pixel_size));
    QPainter p(&canvas);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(canvas.rect(), Qt::AlignCenter, QString::fromUcs4(&ch, 1));
}

}  // namespace

QString glyph_file(char32_t ch) {
    for (const auto& g : kGlyphFiles)
        if (g.code == ch) return QString::fromLatin1(g.file);
    return {};
}

QString glyph_dir() { return QString::fromStdString(app::resource_path("icons/fluent")); }

QIcon glyph_icon(char32_t ch, const QColor& color, int size) { return glyph_icon(ch, color, size, glyph_dir()); }

QIcon glyph_icon(char32_t ch, const QColor& color, int size, const QString& icon_dir) {
    size = std::max(1, size);
    QImage canvas(2 * size, 2 * size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // The font draws its glyph in an em of 1.6 x size; the SVG takes that box.
    const int em = static_cast<int>(std::floor(size * 1.6));
    const QString file = glyph_file(ch);
    const QRectF box((canvas.width() - em) / 2.0, (canvas.height() - em) / 2.0, em, em);
    if (file.isEmpty() || !paint_svg(canvas, icon_dir + '/' + file, box, color)) paint_text(canvas, ch, em, color);
    QPixmap pm = QPixmap::fromImage(canvas);
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}

}  // namespace theme
