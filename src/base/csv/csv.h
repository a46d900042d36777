#pragma once
// CSV as spreadsheet programs write it: comma-separated, fields in double
// quotes when they hold a comma, a quote or a line break, quotes doubled.

#include <QString>
#include <QStringList>

#include <vector>

namespace csv {

// One record, CR LF ended.
QString write_row(const QStringList& fields);

// All records of `text`. Line breaks inside quoted fields belong to the
// field; blank lines give no record. Lenient like common readers: a quote
// inside an unquoted field is a character, text after a closing quote joins
// the field.
std::vector<QStringList> read(const QString& text);

}  // namespace csv
