/*
 * Turns a list of fields into one line of quoted text and splits such text back into records.
 * Reading is a single pass over the characters with a flag for being inside quotes; finished
 * fields collect in the current row, finished rows in the result. The same pass counts line
 * breaks, so that an unclosed quote can be reported by the line it starts on.
 */
#include "csv/csv.h"

namespace csv {

QString write_row(const QStringList& fields) {
    QString out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i) out += QLatin1Char(',');
        const QString& f = fields[i];
        const bool quote = f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
                           f.contains(QLatin1Char('\r')) || f.contains(QLatin1Char('\n'));
        if (!quote) {
            out += f;
            continue;
        }
        out += QLatin1Char('"');
        out += QString(f).replace(QLatin1String("\""), QLatin1String("\"\""));
        out += QLatin1Char('"');
    }
    out += QLatin1String("\r\n");
    return out;
}

Records read(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    // field_started tells an empty field from no field: a line holding just "" gives a record with
    // one empty field, a blank line gives none. It stays set after a closing quote, so a later
    // quote in that field is kept as a character.
    bool in_quotes = false, field_started = false;
    int line = 1, quote_line = 0;
    auto crlf_at = [&text](int i) {
        return text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
    };
    auto end_field = [&] {
        row << field;
        field.clear();
        field_started = false;
    };
    auto end_row = [&] {
        if (field_started || !row.isEmpty()) {
            end_field();
            rows.push_back(row);
        }
        row.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (in_quotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                // CR LF counts as one line break here too.
                if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !crlf_at(i))) ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && !field_started) {
            in_quotes = field_started = true;
            quote_line = line;
        } else if (c == QLatin1Char(',')) {
            end_field();  // a non-empty row makes the field after it count, even if empty
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (crlf_at(i)) ++i;
            ++line;
            end_row();
        } else {
            field += c;
            field_started = true;
        }
    }
    // A final line break ends the last line without starting another.
    const bool ends_with_break = !text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r'));
    // For "a\r\nb\r\n" the counter has reached 3, and the final break takes it back to 2.
    const int lines = text.isEmpty() ? 0 : line - (ends_with_break ? 1 : 0);
    if (in_quotes) return {std::move(rows), quote_line, lines};
    // Without a final line break the last record is still pending here; after one, this adds
    // nothing.
    end_row();
    return {std::move(rows), 0, lines};
}

}  // namespace csv
