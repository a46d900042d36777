#pragma once
// Paper codes read out of links, and options written inline with a stem.

#include <QString>

#include <utility>
#include <vector>

namespace online_quiz {

// The paper code in a link ("https://…/s/AbC12x", "…?code=k3x9a"), a
// "solvara://" link or a bare code, in lower case; empty when there is none.
QString code_from(const QString& text);

// Options as (letter, text) pairs, in paper order.
using OptionList = std::vector<std::pair<QString, QString>>;

struct InlineOptions {
    QString stem;
    OptionList options;
};

// Options written on one line with the stem ("题干 A．甲 B．乙"): a capital
// A–H at the start or after white space, then one of ．.、)）:： . Fewer than
// two such places give an empty stem and no options (question_text's
// splitter with Labels::spaced).
InlineOptions parse_options_inline(const QString& text);

}  // namespace online_quiz
