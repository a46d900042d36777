/*
 * Joins Qt paths to the platform layer's file calls and words their failures. Both writers encode
 * the path, call the platform function and pass its outcome through one helper; reading uses QFile
 * directly and returns its bytes undecoded.
 */
#include "files/files.h"

#include <QFile>

namespace files {

namespace {

Result written(const QString& path, const platform::Result& r) {
    if (r.first) return {true, {}};
    return {false, "无法写入 " + path.toStdString() + "：" + r.second};
}

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

Result write_atomic(const QString& path, std::string_view bytes, Access access, bool replace) {
    return written(path, platform::write_file_atomic(native(path), bytes, access, replace));
}

Result append(const QString& path, std::string_view bytes, Access access) {
    return written(path, platform::append_file(native(path), bytes, access));
}

std::optional<QByteArray> read_all(const QString& path, std::string* error) {
    QFile f(path);
    auto fail = [&] {
        if (error) *error = "无法读取 " + path.toStdString() + "：" + f.errorString().toStdString();
        return std::nullopt;
    };
    if (!f.open(QIODevice::ReadOnly)) return fail();
    QByteArray bytes = f.readAll();
    // readAll has no failure value of its own: after a read error it returns whatever it got, so
    // the error state decides whether the bytes count.
    if (f.error() != QFileDevice::NoError) return fail();
    return bytes;
}

QString decode_utf8(const QByteArray& bytes) { return QString::fromUtf8(bytes.constData(), bytes.size()); }

}  // namespace files
