#include "md_render/fraction_image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <tuple>

#include "files/files.h"
#include "md_render/html_text.h"
#include "platform.h"
#include "unicode/unicode.h"

namespace md_render::detail {

namespace {

constexpr const char* DEFAULT_FG = "#e6e9ef";

// Geometry at three times the display size.
constexpr int SCALE = 3;
constexpr int FONT_PX = 24 * SCALE;
constexpr int MARGIN = 12;
constexpr int LINE_H = FONT_PX * 13 / 10;  // 93
constexpr int HEIGHT = 2 * LINE_H + 18;    // 204
constexpr int BAR_Y = 99;
constexpr int BAR_H = 3;
constexpr int DEN_TOP = 108;

// A part this long is no picture anyone reads: it stays inline, and its
// text never becomes a cache key.
constexpr int MAX_PART_HTML = 4000;
constexpr int MAX_WIDTH = 6000;  // 2000 px on the screen
// Remembered pictures; past this many the memory is started afresh (the
// files stay, so a picture drawn again is the same file).
constexpr std::size_t MAX_CACHED = 4096;

QMutex g_fg_mutex;
QString g_fg = QString::fromLatin1(DEFAULT_FG);

using Key = std::tuple<QString, QString, QString>;
QMutex g_cache_mutex;
std::map<Key, std::optional<QString>> g_cache;

// Serif faces with CJK and math coverage that Debian ships, best first; Qt
// falls back along the list glyph by glyph.
QStringList font_families() {
    static const QStringList families = [] {
        const QStringList wanted = {"Noto Serif CJK SC", "Noto Sans CJK SC", "DejaVu Serif", "DejaVu Sans"};
        const QStringList have = QFontDatabase().families();
        QStringList out;
        for (const QString& f : wanted)
            if (have.contains(f, Qt::CaseInsensitive)) out << f;
        return out;
    }();
    return families;
}

QFont fraction_font() {
    QFont font;
    const QStringList families = font_families();
    if (!families.isEmpty()) {
        font.setFamily(families.first());
        font.setFamilies(families);
    }
    font.setPixelSize(FONT_PX);
    return font;
}

// The private folder the pictures go to: under the per-user runtime folder,
// else under the user's cache folder; created 0700. Empty when neither works.
QString frac_dir() {
    QString base = QString::fromStdString(platform::private_runtime_dir());
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) return {};
    const QString dir = base + QStringLiteral("/solvara_frac");
    QFileInfo info(dir);
    if (!info.exists() && !QDir().mkpath(dir)) return {};
    info.refresh();
    if (info.isSymLink() || !info.isDir()) return {};
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((info.permissions() & others) &&
        !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return dir;
}

QString part_text(const QString& html) {
    const QString t = unicode::strip(plain_text(html));
    return t.isEmpty() ? QStringLiteral(" ") : t;
}

// "#rrggbb" as given; anything else draws in the default colour.
QString fraction_colour(const QString& fg) {
    static const QRegularExpression hex6(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return hex6.match(fg).hasMatch() ? fg : QString::fromLatin1(DEFAULT_FG);
}

std::optional<QString> draw(const QString& num_html, const QString& den_html, const QString& fg) {
    // QFont and text drawing need the GUI application's font database.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const QString dir = frac_dir();
    if (dir.isEmpty()) return std::nullopt;

    const QString num = part_text(num_html), den = part_text(den_html);
    const QFont font = fraction_font();
    const QFontMetrics fm(font);
    const QRect rn = fm.boundingRect(num), rd = fm.boundingRect(den);
    const int width = std::max(rn.width(), rd.width()) + 2 * MARGIN;
    if (width > MAX_WIDTH) return std::nullopt;

    QImage img(width, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return std::nullopt;
    img.fill(Qt::transparent);
    const QString colour_name = fraction_colour(fg);
    const QColor colour(colour_name);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(colour);
        // Ink boxes centred; each text line's top at its y.
        p.drawText(QPoint((width - rn.width()) / 2 - rn.left(), fm.ascent()), num);
        p.fillRect(MARGIN, BAR_Y, width - 2 * MARGIN, BAR_H, colour);
        p.drawText(QPoint((width - rd.width()) / 2 - rd.left(), DEN_TOP + fm.ascent()), den);
    }

    const QByteArray digest =
        QCryptographicHash::hash((num + '|' + den + '|' + colour_name).toUtf8(), QCryptographicHash::Md5);
    const QString path = dir + '/' + QString::fromLatin1(digest.toHex().left(16)) + QStringLiteral(".png");

    // Written whole under a temporary name and renamed into place, so a
    // reader never sees half a file.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG")) return std::nullopt;
    if (!files::write_atomic(path, {png.constData(), static_cast<size_t>(png.size())}, files::Access::Private).first)
        return std::nullopt;

    return QStringLiteral("<img src=\"") + escape(file_url(path)) + QStringLiteral("\" width=\"") +
           QString::number(std::max(10, width / SCALE)) + QStringLiteral("\" height=\"") +
           QString::number(std::max(10, HEIGHT / SCALE)) + QStringLiteral("\" style=\"vertical-align:middle\">");
}

}  // namespace

QString current_fg() {
    QMutexLocker lock(&g_fg_mutex);
    return g_fg;
}

void set_current_fg(const QString& colour) {
    QMutexLocker lock(&g_fg_mutex);
    g_fg = colour.isEmpty() ? QString::fromLatin1(DEFAULT_FG) : colour;
}

std::optional<QString> frac_image(const QString& num_html, const QString& den_html, const QString& colour) {
    if (num_html.size() > MAX_PART_HTML || den_html.size() > MAX_PART_HTML) return std::nullopt;
    Key key{num_html, den_html, colour};
    {
        QMutexLocker lock(&g_cache_mutex);
        if (auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;  // not remembered
    // Drawn outside the lock; two threads drawing the same picture write the
    // same bytes, and the first result stays.
    std::optional<QString> tag = draw(num_html, den_html, colour);
    QMutexLocker lock(&g_cache_mutex);
    if (g_cache.size() >= MAX_CACHED) g_cache.clear();
    return g_cache.emplace(std::move(key), std::move(tag)).first->second;
}

}  // namespace md_render::detail
