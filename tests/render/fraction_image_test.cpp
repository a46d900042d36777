// Fraction pictures: drawn, placed, coloured, cached, written safely.
// Needs a QGuiApplication (offscreen), made by the shared test main.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "md_render/md_render.h"
#include "test_env.h"
#include "test_main.h"

namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }
std::string s(const QString& t) { return t.toStdString(); }

// One private home for the whole program, there before the application
// object reads its runtime folder and kept until that object is gone.
std::unique_ptr<test_support::ScopedHome> g_home;
const bool hooked = test_support::set_main_hooks({
    [] {
        g_home = std::make_unique<test_support::ScopedHome>();
        return true;
    },
    {},
    [] { g_home.reset(); },
});

QString frac_dir() { return g_home->runtime() + "/solvara_frac"; }

struct Tag {
    QString path;
    int width = 0, height = 0;
};

// The single fraction picture in `html`; empty path when there is none.
Tag find_tag(const QString& html) {
    static const QRegularExpression img(QStringLiteral(
        "<img src=\"([^\"]+)\" width=\"(\\d+)\" height=\"(\\d+)\" style=\"vertical-align:middle\">"));
    const auto m = img.match(html);
    if (!m.hasMatch()) return {};
    return {QUrl(m.captured(1)).toLocalFile(), m.captured(2).toInt(), m.captured(3).toInt()};
}

Tag frac(const char* num, const char* den, const char* colour = "#e6e9ef") {
    return find_tag(md_render::to_html(QStringLiteral("$$\\frac{") + q(num) + "}{" + q(den) + "}$$", q(colour)));
}

// Ink box of the pixels with some alpha in the rows [top, bottom).
QRect ink(const QImage& img, int top, int bottom) {
    QRect box;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 40) box |= QRect(x, y, 1, 1);
    return box;
}

QImage rows(const QImage& img, int top, int bottom) { return img.copy(0, top, img.width(), bottom - top); }

}  // namespace

TEST(FractionImage, ShowsNumeratorOverBarOverDenominator) {
    const Tag tag = frac("1", "2");
    ASSERT_FALSE(tag.path.isEmpty());
    QImage img(tag.path);
    ASSERT_FALSE(img.isNull()) << s(tag.path);
    img = img.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(img.height(), 204);
    EXPECT_EQ(tag.height, 68);
    EXPECT_EQ(tag.width, std::max(10, img.width() / 3));

    // Transparent outside the strokes: corners and the gaps beside the bar.
    for (const QPoint p : {QPoint(0, 0), QPoint(img.width() - 1, 0), QPoint(0, 203), QPoint(img.width() - 1, 203),
                           QPoint(5, 100), QPoint(img.width() - 6, 100)})
        EXPECT_EQ(qAlpha(img.pixel(p)), 0) << p.x() << "," << p.y();

    // The bar: opaque from x 12 to W-12 on rows 99..101, nothing right above
    // or below it.
    for (int y = 99; y <= 101; ++y)
        for (int x = 12; x < img.width() - 12; ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << x << "," << y;

    // Ink above the bar and below it, each centred.
    const QRect num = ink(img, 0, 98), den = ink(img, 103, 204);
    ASSERT_FALSE(num.isEmpty());
    ASSERT_FALSE(den.isEmpty());
    EXPECT_GT(num.height(), 30);  // a digit at 72 px, not a speck
    EXPECT_GT(den.height(), 30);
    EXPECT_GE(den.top(), 108);
    EXPECT_NEAR(num.center().x(), img.width() / 2, 3);
    EXPECT_NEAR(den.center().x(), img.width() / 2, 3);
}

TEST(FractionImage, QtRichTextFindsThePicture) {
    const QString html = md_render::to_html(q("$$\\frac{2}{3}$$"));
    const Tag tag = find_tag(html);
    static const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
    const QUrl url(src.match(html).captured(1));
    EXPECT_EQ(s(url.toLocalFile()), s(tag.path));
    QTextDocument doc;
    doc.setHtml(html);
    const QVariant data = doc.resource(QTextDocument::ImageResource, url);
    const QImage loaded = data.type() == QVariant::ByteArray ? QImage::fromData(data.toByteArray()) : data.value<QImage>();
    EXPECT_FALSE(loaded.isNull()) << s(url.toString()) << " " << data.typeName();
}

TEST(FractionImage, DrawsTheDigitsItIsGiven) {
    // Same denominator, different numerators: the lower halves are equal
    // pixel for pixel, the upper halves are not.
    const QImage a = QImage(frac("1", "4").path).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(frac("7", "4").path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(rows(a, 103, 204), rows(b, 103, 204));
    EXPECT_NE(rows(a, 0, 98), rows(b, 0, 98));
}

TEST(FractionImage, InkForEveryKindOfText) {
    // Latin, Greek, Chinese (font fallback) and a nested fraction, which is
    // written inline inside the picture.
    const char* nums[] = {"x+1", "\\alpha\\beta", "\\text{面积}", "\\frac{1}{2}", "a^{2}"};
    for (const char* n : nums) {
        const Tag tag = frac(n, "3");
        ASSERT_FALSE(tag.path.isEmpty()) << n;
        const QImage img = QImage(tag.path).convertToFormat(QImage::Format_ARGB32);
        const QRect num = ink(img, 0, 98);
        EXPECT_GT(num.height(), 20) << n;
        EXPECT_GT(num.width(), 20) << n;
    }
}

TEST(FractionImage, EmptyPartsLeaveTheirHalfBlank) {
    const Tag tag = frac("", "2");
    const QImage img = QImage(tag.path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(ink(img, 0, 98).isEmpty());
    EXPECT_FALSE(ink(img, 103, 204).isEmpty());
    EXPECT_GE(img.width(), 24);
}

TEST(FractionImage, DrawnInTheTextColour) {
    struct C {
        const char* colour;
        QRgb rgb;
    };
    const C cases[] = {{"#ff0000", qRgb(255, 0, 0)}, {"#1A2b3C", qRgb(0x1a, 0x2b, 0x3c)},
                       {"red", qRgb(230, 233, 239)}, {"#fff", qRgb(230, 233, 239)}};
    for (const auto& c : cases) {
        const Tag tag = frac("5", "6", c.colour);
        const QImage img = QImage(tag.path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull()) << c.colour;
        EXPECT_EQ(img.pixel(img.width() / 2, 100), qRgba(qRed(c.rgb), qGreen(c.rgb), qBlue(c.rgb), 255)) << c.colour;
    }
}

TEST(FractionImage, NamedByContentInAPrivateFolder) {
    const Tag tag = frac("\\frac{1}{2}", "9");
    // The nested fraction is "1/2" in the picture; the name is the first 16
    // hex digits of MD5("1/2|9|#e6e9ef").
    const QByteArray md5 = QCryptographicHash::hash("1/2|9|#e6e9ef", QCryptographicHash::Md5).toHex().left(16);
    EXPECT_EQ(s(tag.path), s(frac_dir() + "/" + QString::fromLatin1(md5) + ".png"));
    const auto perms = QFileInfo(frac_dir()).permissions();
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(perms & owner, owner);
    EXPECT_FALSE(perms & others);
    // Nothing but finished pictures is left behind.
    for (const QString& f : QDir(frac_dir()).entryList(QDir::Files)) EXPECT_TRUE(f.endsWith(".png")) << s(f);
}

TEST(FractionImage, CachedPerColourForTheRun) {
    const QString md = q("$$\\frac{3}{8}$$ and $\\frac{3}{8}$");
    const QString first = md_render::to_html(md, q("#00ff00"));
    const Tag tag = find_tag(first);
    ASSERT_TRUE(QFile::exists(tag.path));
    // Both occurrences show the same picture.
    EXPECT_EQ(first.count(QUrl::fromLocalFile(tag.path).fileName()), 2);

    // Drawn once: with its file gone, the same colour still gives the same
    // tag and nothing is written again.
    ASSERT_TRUE(QFile::remove(tag.path));
    EXPECT_EQ(s(md_render::to_html(md, q("#00ff00"))), s(first));
    EXPECT_FALSE(QFile::exists(tag.path));

    // Another colour is another picture.
    const Tag other = find_tag(md_render::to_html(md, q("#0000ff")));
    EXPECT_NE(s(other.path), s(tag.path));
    EXPECT_TRUE(QFile::exists(other.path));

    // A formula rendered on its own uses the colour of the last to_html.
    EXPECT_EQ(s(find_tag(md_render::latex_to_html(q("\\frac{3}{8}"))).path), s(other.path));
}

TEST(FractionImage, EmptyColourDrawsInTheDefault) {
    // An empty colour resets the current one to the default, for the call
    // and for formulas rendered on their own afterwards.
    md_render::to_html(q("x"), q("#ff0000"));
    const Tag own = frac("41", "42", "");
    const QByteArray md5 = QCryptographicHash::hash("41|42|#e6e9ef", QCryptographicHash::Md5).toHex().left(16);
    EXPECT_EQ(s(own.path), s(frac_dir() + "/" + QString::fromLatin1(md5) + ".png"));
    const Tag after = find_tag(md_render::latex_to_html(q("\\frac{43}{44}")));
    const QImage img = QImage(after.path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixel(img.width() / 2, 100), qRgba(230, 233, 239, 255));
}

TEST(FractionImage, UnwritableFolderFallsBackToInlineForTheRun) {
    QDir(frac_dir()).removeRecursively();
    test_support::write_text(frac_dir(), q("not a folder"));
    const QString html = md_render::latex_to_html(q("\\frac{11}{13}"));
    EXPECT_TRUE(find_tag(html).path.isEmpty());
    EXPECT_NE(html.indexOf(q("<span style=\"white-space:nowrap\">")), -1) << s(html);
    EXPECT_NE(html.indexOf(q(">11</span>/<span")), -1) << s(html);

    // The failure is remembered; other fractions try again.
    QFile::remove(frac_dir());
    EXPECT_TRUE(find_tag(md_render::latex_to_html(q("\\frac{11}{13}"))).path.isEmpty());
    EXPECT_FALSE(find_tag(md_render::latex_to_html(q("\\frac{12}{13}"))).path.isEmpty());
}

TEST(FractionImage, RefusesAPlantedLink) {
    QDir(frac_dir()).removeRecursively();
    const QString elsewhere = g_home->root() + "/elsewhere";
    QDir().mkpath(elsewhere);
    ASSERT_TRUE(QFile::link(elsewhere, frac_dir()));
    EXPECT_TRUE(find_tag(md_render::latex_to_html(q("\\frac{21}{22}"))).path.isEmpty());
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files).isEmpty());
    QFile::remove(frac_dir());
}

TEST(FractionImage, WideOpenFolderIsMadePrivate) {
    QDir(frac_dir()).removeRecursively();
    QDir().mkpath(frac_dir());
    QFile::setPermissions(frac_dir(), QFileDevice::Permissions(0x7755));
    EXPECT_FALSE(find_tag(md_render::latex_to_html(q("\\frac{31}{32}"))).path.isEmpty());
    EXPECT_FALSE(QFileInfo(frac_dir()).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
}

TEST(FractionImage, SafeFromManyThreads) {
    // Workers render overlapping fractions at once; every one gets a picture
    // and equal fractions get equal tags.
    const int threads = 8, per_thread = 40;
    std::vector<std::vector<QString>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                got[t].push_back(md_render::to_html(QStringLiteral("$$\\frac{%1}{7}$$").arg(i % 20 + 100)));
        });
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < per_thread; ++i) {
            const Tag tag = find_tag(got[t][i]);
            ASSERT_TRUE(QFile::exists(tag.path)) << t << " " << i;
            EXPECT_EQ(got[t][i], got[0][i % 20]);
        }
}

// A text full of fractions: the first ones are pictures, the rest inline, so
// one answer can neither cost a picture a fraction nor fill the folder.
// A fraction too long to read as a picture is written inline too.
TEST(FractionImage, PicturesAreBoundedPerText) {
    static const QRegularExpression picture(QStringLiteral("<img src=\"[^\"]+\" width="));
    QString md;
    for (int i = 0; i < 3 * md_render::kFractionPictures; ++i) md += QStringLiteral("$\\frac{%1}{97}$ ").arg(i + 5000);
    const int files_before = QDir(frac_dir()).entryList(QDir::Files).size();
    const QString html = md_render::to_html(md);
    EXPECT_EQ(html.count(picture), md_render::kFractionPictures);
    EXPECT_EQ(html.count(q("<span style=\"white-space:nowrap\">")), 2 * md_render::kFractionPictures);
    EXPECT_LT(html.indexOf(picture), html.indexOf(q("white-space:nowrap"))) << "the first ones are the pictures";
    EXPECT_EQ(QDir(frac_dir()).entryList(QDir::Files).size() - files_before, md_render::kFractionPictures);
    // The same for a formula rendered on its own.
    EXPECT_EQ(md_render::latex_to_html(md.remove('$')).count(picture), md_render::kFractionPictures);

    for (const QString& part : {q("x").repeated(5000), q("W").repeated(200)}) {
        SCOPED_TRACE(part.size());
        const QString wide = md_render::to_html(QStringLiteral("$$\\frac{") + part + q("}{2}$$"));
        EXPECT_TRUE(find_tag(wide).path.isEmpty());
        EXPECT_NE(wide.indexOf(q("<span style=\"white-space:nowrap\">")), -1);
    }
}
