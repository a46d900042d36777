#pragma once
// HTML text helpers of the renderer: escaping what users and OCR wrote, the
// text of a rendered fragment, and file links for local pictures.

#include <QString>

namespace md_render::detail {

// Escapes &, <, >, " and ' (the last as &#x27;), so text can stand in
// element content and in quoted attribute values.
QString escape(const QString& s);

// Decodes character references: the named ones the renderer writes (amp, lt,
// gt, quot, apos, nbsp, the last as a plain space) and numeric ones. Unknown
// names stay as written.
QString unescape(const QString& s);

// Text of an HTML fragment: tags removed, references decoded.
QString plain_text(const QString& html);

// "file:///..." for a local path; backslashes become forward slashes. An
// absolute POSIX path keeps a single slash after the three of the scheme.
QString file_url(const QString& path);

}  // namespace md_render::detail
