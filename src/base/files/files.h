#pragma once
// The one way the program writes a file: whole or not at all (written aside,
// every write and the flush to the disk checked, the size compared, then
// renamed into place), so a full disk or a crash leaves the old file and the
// caller learns why. Reads hand back every byte, NUL bytes included.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform.h"

namespace files {

using Access = platform::FileAccess;

// (true, "") or (false, "无法写入 <path>：<why>").
using Result = std::pair<bool, std::string>;

// Replaces or creates `path`. With `replace` false a file already there is
// left alone and the write fails.
Result write_atomic(const QString& path, std::string_view bytes, Access access, bool replace = true);

// Adds `bytes` at the end of `path` (created when missing), all or nothing.
Result append(const QString& path, std::string_view bytes, Access access);

// Every byte of the file; nullopt when it cannot be opened or read, with the
// reason in `error` when given.
std::optional<QByteArray> read_all(const QString& path, std::string* error = nullptr);

// UTF-8 of the whole byte array: a NUL byte ends nothing, invalid bytes
// become U+FFFD.
QString decode_utf8(const QByteArray& bytes);

}  // namespace files
