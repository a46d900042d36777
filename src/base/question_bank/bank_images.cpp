#include "question_bank/bank_images.h"

#include <QUrl>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config_store/data_folder.h"
#include "files/files.h"

namespace question_bank::images {

QString folder() {
    return QFileInfo(QString::fromStdString(config_store::config_path())).absolutePath() + QStringLiteral("/bank_images");
}

QString safe_name(const QString& file_name) {
    QString out;
    for (const uint c : file_name.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == '-' || c == '_' || c == '.')
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    return out;
}

namespace {

// The n-th candidate name: the first as is, then "-n" before the extension.
QString candidate(const QString& name, int n) {
    if (n == 1) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int cut = dot > 0 ? dot : name.size();
    return name.left(cut) + QLatin1Char('-') + QString::number(n) + name.mid(cut);
}

}  // namespace

std::pair<bool, QString> copy_into(const QString& source, const QString& dir, const QDateTime& when) {
    // Times read before the copy's own read can touch the access time.
    const QFileInfo info(source);
    const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
    const QDateTime accessed = info.fileTime(QFileDevice::FileAccessTime);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return {false, QStringLiteral("读不了图片 %1：%2").arg(source, in.errorString())};
    if (!QDir().mkpath(dir)) return {false, QStringLiteral("建不了图片文件夹 %1").arg(dir)};
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return {false, QStringLiteral("读不了图片 %1：%2").arg(source, in.errorString())};
    in.close();

    const QString name = when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('_') +
                         safe_name(info.fileName());
    const QString base = QDir(dir).absolutePath() + QLatin1Char('/');
    for (int n = 1; n < 10000; ++n) {
        const QString target = base + candidate(name, n);
        // Put in place only where no file is, so two copies in the same
        // second never meet in one file.
        const auto [written, error] =
            files::write_atomic(target, {bytes.constData(), static_cast<size_t>(bytes.size())},
                                config_store::data_file_access(), /*replace=*/false);
        if (!written) {
            if (QFileInfo::exists(target)) continue;
            return {false, QString::fromStdString(error)};
        }
        QFile out(target);
        if (out.open(QIODevice::ReadWrite)) {
            if (modified.isValid()) out.setFileTime(modified, QFileDevice::FileModificationTime);
            if (accessed.isValid()) out.setFileTime(accessed, QFileDevice::FileAccessTime);
        }
        return {true, target};
    }
    return {false, QStringLiteral("图片文件夹里同名的文件太多：%1").arg(name)};
}

QString markdown_image(const QString& path) {
    // The picture's own name is safe, but the data folder may hold a ")"
    // (say "Solvara (1)"), which would end the link early: such a path goes
    // in as a file URL with the brackets percent-encoded.
    QString target = path;
    if (path.contains(QLatin1Char(')')) || path.contains(QLatin1Char('('))) {
        target = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded())
                     .replace(QLatin1String("("), QLatin1String("%28"))
                     .replace(QLatin1String(")"), QLatin1String("%29"));
    }
    return QStringLiteral("\n![](") + target + QStringLiteral(")\n");
}

}  // namespace question_bank::images
