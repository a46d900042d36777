/*
 * Turns the settings and the raw answer text into plain values that the overlay can display.
 * read_look lays the override over the configuration and reads each look value from the merged
 * record. The resulting Look goes into compose, which splits the text into answer and analysis,
 * parses the options of the question and matches the answer's letter against them. That match
 * decides both the big line and which option is marked in the HTML. No result is kept between
 * calls, so a changed text or look needs a new call.
 */
#include "overlay/overlay_view.h"

#include <QRegularExpression>

#include <algorithm>

#include "answer_text/answer_text.h"
#include "config_store/settings.h"
#include "md_render/md_render.h"
#include "question_text/question_text.h"

namespace overlay {

namespace {

namespace key = config_store::key;

// A blank colour is no colour: the default one then.
QString colour_of(const Json& look, std::string (*read)(const Json&)) {
    const QString c = QString::fromStdString(read(look)).trimmed();
    // The default comes from the same reader run on an empty record, so no second copy of it is
    // kept here. Because of the trim, a value of only spaces also ends up here.
    return c.isEmpty() ? QString::fromStdString(read(Json::object())) : c;
}

}  // namespace

Look read_look(const Json& cfg, const Json& override) {
    // A configuration that is not an object is replaced by an empty one, so the readers below
    // still get a record to look in.
    Json merged = cfg.is_object() ? cfg : Json::object();
    if (override.is_object()) {
        // The merge is shallow: a key in the override replaces the whole value in this copy, and
        // cfg itself stays unchanged.
        for (auto it = override.begin(); it != override.end(); ++it) merged[it.key()] = it.value();
    }
    Look look;
    look.width = key::overlay_width(merged);
    look.font = key::overlay_font(merged);
    look.answer_font = key::overlay_answer_font(merged);
    look.height = key::overlay_height(merged);
    look.answer_color = colour_of(merged, key::overlay_answer_color);
    look.text_color = colour_of(merged, key::overlay_text_color);
    // The setting is a percentage: 96 gives 0.96, 10 is raised to 0.25 and 150 is cut to 1.0.
    look.opacity = std::clamp(key::overlay_opacity(merged) / 100.0, 0.25, 1.0);
    return look;
}

QString chosen_letter(const QString& answer) {
    // With Unicode properties on, \w also covers Chinese characters. So "b. 42" gives B, while
    // "Because", "AC" and "A项" give nothing.
    static const QRegularExpression letter(QStringLiteral("^\\s*([A-Ha-h])(?!\\w)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const auto m = letter.match(answer);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

View compose(const QString& full_text, const std::string& last_question, const Look& look) {
    const auto parts = answer_text::split_qa(full_text.toStdString());
    const QString answer = QString::fromStdString(parts.answer);
    View view;
    view.analysis = QString::fromStdString(parts.analysis);
    view.has_analysis = !view.analysis.isEmpty();

    std::vector<question_text::Option> options;
    try {
        options = question_text::parse_options(last_question).options;
    } catch (...) {
        options.clear();  // a question whose options cannot be read has none
    }

    // A letter counts only when there are options to choose from; otherwise an answer such as "A
    // cat" would shrink to "A".
    const QString chosen = options.empty() ? QString() : chosen_letter(answer);
    QString big = answer;
    // The letter and its option text replace the whole answer, so "B, since x > 2" shows as B with
    // the text of option B. A letter that matches no option stands alone, and no option is marked
    // below.
    if (!chosen.isEmpty()) {
        big = chosen;
        for (const auto& o : options) {
            if (QString::fromStdString(o.letter).toUpper() == chosen) {
                big += QStringLiteral("．") + QString::fromStdString(o.text);
                break;
            }
        }
    }
    // The big line passes through no Markdown rendering here, so emphasis marks would appear as
    // characters. Trimming comes afterwards, so an answer made only of marks and spaces still
    // becomes "…".
    big.remove(QStringLiteral("**")).remove(QStringLiteral("__"));
    big = big.trimmed();
    view.answer = big.isEmpty() ? QStringLiteral("…") : big;

    QString html;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& o = options[i];
        const QString letter = QString::fromStdString(o.letter);
        const bool on = !chosen.isEmpty() && letter.toUpper() == chosen;
        // Qt's rich text has no padding on plain blocks: margins give the same gaps.
        const int bottom = i + 1 == options.size() ? 2 + 10 : 2;
        // The last arg call fills %5 to %7 in one pass, so an option text that contains "%7" is
        // not taken for a placeholder. Escaping keeps "x < 3" from being read as a tag.
        html += QStringLiteral("<div style=\"margin-top:2px;margin-bottom:%1px;font-size:%2px;color:%3;"
                               "font-weight:%4;\">%5．%6%7</div>")
                    .arg(bottom)
                    .arg(look.font)
                    .arg(on ? look.answer_color : look.text_color)
                    .arg(on ? 700 : 400)
                    .arg(letter.toHtmlEscaped(), QString::fromStdString(o.text).toHtmlEscaped(),
                         on ? QStringLiteral("&nbsp;&nbsp;✓") : QString());
    }
    if (view.has_analysis) html += md_render::to_html(view.analysis, look.text_color, QStringLiteral("#8fb6ff"), look.font);
    view.html = html;
    return view;
}

}  // namespace overlay
