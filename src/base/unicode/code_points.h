#pragma once
// Text helpers. Counts, cuts and positions are Unicode code points, while
// QString counts UTF-16 units; these helpers are the one place that knows.

#include <QString>

#include <string>

namespace unicode {

// Number of code points.
int cp_len(const QString& s);
// The first n code points.
QString cp_left(const QString& s, int n);
// n code points from code point `pos` (all the rest when n < 0).
QString cp_mid(const QString& s, int pos, int n = -1);

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string ss(const QString& s) { return s.toStdString(); }

}  // namespace unicode
