#pragma once
// What the answer overlay shows for an answer text: its look from the
// settings, the big answer line, the options with the chosen one marked and
// the analysis as HTML. Pure functions, so the widget only puts them on show.

#include <QString>

#include <string>

#include "json/json.h"

namespace overlay {

struct Look {
    int width = 560;
    int font = 14;         // analysis and options, px
    int answer_font = 34;  // the big answer, px
    int height = 0;        // below 180: fit the content
    QString answer_color = QStringLiteral("#7ee787");
    QString text_color = QStringLiteral("#d5dae3");
    double opacity = 0.96;  // 0.25..1
};

// The look of `cfg` with the keys of `override` (an object, or null) on top.
Look read_look(const Json& cfg, const Json& override);

// The option letter an answer starts with (A–H in either case, after white
// space, not run on into a word), upper-cased; "" when there is none.
QString chosen_letter(const QString& answer);

struct View {
    QString answer;    // the big line: "…" when there is nothing yet
    QString analysis;  // as split off the answer text, for copying
    QString html;      // options, then the analysis
    bool has_analysis = false;
};

View compose(const QString& full_text, const std::string& last_question, const Look& look);

}  // namespace overlay
