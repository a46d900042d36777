#pragma once
// CSV as spreadsheet programs write it: comma-separated, fields in double
// quotes when they hold a comma, a quote or a line break, quotes doubled.

#include <QString>
#include <QStringList>

#include <vector>

namespace csv {

// One record, CR LF ended.
QString write_row(const QStringList& fields);

struct Records {
    std::vector<QStringList> rows;
    // A quoted field still open at the end of the text swallows everything
    // after its quote, so that record is left out of `rows`. Then the line
    // (from 1) where it starts, and how many lines the text has; 0 otherwise.
    int open_quote_line = 0;
    int lines = 0;
};

// All records of `text`. Line breaks inside quoted fields belong to the
// field; blank lines give no record. Lenient like common readers: a quote
// inside an unquoted field is a character, text after a closing quote joins
// the field.
Records read(const QString& text);

}  // namespace csv
