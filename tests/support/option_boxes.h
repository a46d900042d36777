#pragma once
// The option boxes of a paper question rendered as rich text: one table
// each, read back with the colours that say right and wrong.

#include <QString>

#include <vector>

class QTextDocument;

namespace test_support {

struct OptionBox {
    QString text;
    QString border;
    QString background;  // "" when transparent
};

std::vector<OptionBox> option_boxes(const QTextDocument* doc);

}  // namespace test_support
