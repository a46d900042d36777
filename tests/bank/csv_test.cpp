/*
 * Checks the CSV writer against fixed strings and the reader against Python's csv module, then
 * checks how the reader reports a quote that never closes. The comparison with Python turns both
 * results into the same JSON text.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "csv/csv.h"

TEST(Csv, WritesQuotesOnlyWhereNeeded) {
    EXPECT_EQ(csv::write_row({"a", "b c", ""}), "a,b c,\r\n");
    // A comma, a quote, a line feed or a carriage return forces quotes, and quotes inside are
    // doubled. A plain space does not.
    EXPECT_EQ(csv::write_row({"x,y", "say \"hi\"", "two\nlines", "cr\r"}),
              "\"x,y\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\r\n");
}

TEST(Csv, ReadsWhatPythonsCsvModuleReads) {
    // Tricky input, read by both; Python's csv module is the reference.
    const QString input = QString::fromUtf8(
        "h1,h2,h3\r\n"
        "\"quoted, comma\",\"dq \"\"x\"\"\",\"multi\nline\"\n"
        "plain \"quote\" inside,,\r\n"
        "\n"
        "\"after\"tail,\"\",中文\r"
        "last,row,no newline");
    QProcess py;
    py.start("python3", {"-c", "import csv,sys,io,json; print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.read(), "
                               "newline=''))), ensure_ascii=False))"});
    py.write(input.toUtf8());
    // Python reads until end of input, so without this it would wait until the time-out.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(10000));
    QString expected = QString::fromUtf8(py.readAllStandardOutput()).trimmed();

    QString mine = "[";
    bool first_row = true;
    for (const QStringList& row : csv::read(input).rows) {
        // A blank line is an empty row. It is left out here and removed from Python's output
        // below, so the comparison does not cover blank lines.
        if (row.isEmpty()) continue;
        mine += first_row ? "[" : ", [";
        first_row = false;
        for (int i = 0; i < row.size(); ++i) {
            QString f = row[i];
            // Backslashes go first; later they would double those added for quotes and line
            // breaks.
            f.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n").replace("\r", "\\r");
            mine += (i ? ", \"" : "\"") + f + "\"";
        }
        mine += "]";
    }
    mine += "]";
    EXPECT_EQ(mine.toStdString(), expected.remove(QStringLiteral("[], ")).toStdString());
}

TEST(Csv, AQuoteOpenAtTheEndIsReportedWithItsLine) {
    struct Case {
        const char* text;
        int rows, open_quote_line, lines;
    };
    const Case cases[] = {
        {"a,b\r\n\"x\r\ny\",z\r\n\"open\r\nrest\r\n", 2, 4, 5},  // CR LF inside and outside quotes
        {"a\r\"b\rc\n", 1, 2, 3},                                // lone CR ends a line too
        {"\"never closed,x\ny\n", 0, 1, 2},
        {"a,\"closed\"\nb\n", 2, 0, 2},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const csv::Records r = csv::read(QString::fromUtf8(c.text));
        EXPECT_EQ(static_cast<int>(r.rows.size()), c.rows) << c.text;
        EXPECT_EQ(r.open_quote_line, c.open_quote_line) << c.text;
        EXPECT_EQ(r.lines, c.lines) << c.text;
    }
}
