/*
 * Walks the frames directly under the document's root and reads the text and colours of the top
 * left cell of each table.
 */
#include "option_boxes.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace test_support {

std::vector<OptionBox> option_boxes(const QTextDocument* doc) {
    std::vector<OptionBox> out;
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        const QTextTableCell cell = table->cellAt(0, 0);
        QTextCursor c = cell.firstCursorPosition();
        c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        const QTextTableCellFormat f = cell.format().toTableCellFormat();
        // A cell without a background has a NoBrush brush whose colour is still opaque black, so
        // testing alpha alone would report #000000.
        const QColor bg = f.background().color();
        out.push_back({c.selectedText(), f.leftBorderBrush().color().name(),
                       f.background().style() == Qt::NoBrush || bg.alpha() == 0 ? QString() : bg.name()});
    }
    return out;
}

}  // namespace test_support
