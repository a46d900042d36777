/*
 * Builds the HTML fragments for a quiz: the question with its clickable options, the answer with
 * an optional grade, and the text for when no paper is open. The functions keep no state; the
 * picked option, the saved mark and the grade come in as arguments, so a change is shown by
 * building the fragment again. Stems, answers and analyses go through md_render, while the other
 * texts of a question or grade are escaped here.
 */
#include "pages/papers/paper_html.h"

#include "md_render/md_render.h"
#include "online_quiz/answer_check.h"

namespace paper_html {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString esc(const std::string& s) { return q(s).toHtmlEscaped(); }

// The text is inserted unescaped; the callers here pass fixed headings.
QString label(const QString& text, const theme::Palette& c) {
    return QStringLiteral("<div style=\"color:%1;font-size:12px;margin-top:10px;\">%2</div>").arg(c.accent, text);
}

}  // namespace

// %g drops trailing zeros and keeps six significant digits: 5.0 gives "5", 2.5 gives "2.5".
QString number(double x) { return QString::asprintf("%g", x); }

std::vector<online_quiz::Option> offered_options(const online_quiz::Question& question) {
    // A judge question may come without options, so two are supplied. Their keys are 对 and 错, and
    // question() compares these with the picked and the correct key.
    if (question.type == "judge" && question.options.empty()) return {{"对", "正确"}, {"错", "错误"}};
    return question.options;
}

QString question(const online_quiz::Question& question, int index, const QString& picked, bool saved,
                 const theme::Palette& c) {
    const QString type = question.type_name.empty() ? QStringLiteral("题目") : q(question.type_name);
    QString html = QStringLiteral("<div style=\"color:%1;font-size:12px;\">%2</div>")
                       .arg(c.accent, QStringLiteral("第 %1 题 · %2 · %3 分")
                                          .arg(index + 1)
                                          .arg(type.toHtmlEscaped(), number(question.score)));
    html += QStringLiteral("<div style=\"margin-top:6px;\">%1</div>").arg(md_render::to_html(q(question.stem), c.text, c.accent, 15));

    const QString correct = q(online_quiz::correct_key(question));
    for (const auto& o : offered_options(question)) {
        const QString key = q(o.key);
        QString border = QStringLiteral("#30363d"), background = QStringLiteral("transparent");
        // An empty picked means not answered yet, and then all options look alike, so nothing
        // gives the answer away. If B is correct and A is picked, A gets a red border and fill, B
        // only a green border, and the rest stay grey. If B is picked, it gets both in green.
        if (!picked.isEmpty() && key == picked) {
            if (key == correct) {
                border = QStringLiteral("#2ea043");
                background = QStringLiteral("rgba(46,160,67,0.18)");
            } else {
                border = QStringLiteral("#d9534f");
                background = QStringLiteral("rgba(217,83,79,0.18)");
            }
        } else if (!picked.isEmpty() && !correct.isEmpty() && key == correct) {
            border = QStringLiteral("#2ea043");
        }
        // Qt's rich text draws borders and padding on table cells only.
        html += QStringLiteral(
                    "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:6px;border-collapse:collapse;\">"
                    "<tr><td style=\"border:1px solid %1;background-color:%2;padding:8px 10px;\">"
                    "<a href=\"pick:%3\" style=\"color:%4;text-decoration:none;font-size:14px;"
                    "font-family:Microsoft YaHei UI,sans-serif;\">%5．%6</a></td></tr></table>")
                    .arg(border, background, key.toHtmlEscaped(), c.text, key.toHtmlEscaped(),
                         esc(o.text));
    }
    // The mark depends only on the caller's flag; the question itself is not looked up.
    if (saved)
        html += QStringLiteral("<div style=\"color:%1;font-size:12px;margin-top:10px;\">★ 已收藏到本地题库</div>").arg(c.answer);
    return html;
}

QString answer(const online_quiz::Question& question, const std::optional<ocr_ai::Grade>& grade,
               const theme::Palette& c) {
    QString html;
    if (grade) {
        // The pass mark is inclusive: 60 takes the answer colour, 59 is red. Without a grade this
        // whole block is left out and the fragment starts with the answer heading.
        const QString colour = grade->score >= 60 ? c.answer : QStringLiteral("#d9534f");
        html += QStringLiteral("<div style=\"color:%1;font-size:15px;font-weight:bold;\">%2</div>")
                    .arg(colour, QStringLiteral("AI 判分：%1 分 · %2").arg(grade->score).arg(esc(grade->verdict)));
        if (!grade->comment.empty())
            html += QStringLiteral("<div style=\"color:%1;font-size:13px;margin-top:4px;\">%2</div>")
                        .arg(c.muted, esc(grade->comment));
    }
    html += label(QStringLiteral("答案"), c);
    // A missing answer is stated openly, while a missing analysis drops its heading too.
    if (question.answer.empty())
        html += QStringLiteral("<div style=\"color:%1;font-size:17px;\">（这道题没给答案）</div>").arg(c.answer);
    else
        html += md_render::to_html(q(question.answer), c.answer, c.accent, 17);
    if (!question.analysis.empty()) {
        html += label(QStringLiteral("解析"), c);
        html += md_render::to_html(q(question.analysis), c.text, c.accent, 14);
    }
    return html;
}

QString empty_page() {
    return QStringLiteral(
        "<table cellspacing=\"0\" cellpadding=\"24\"><tr><td style=\"color:#7f8896;\">"
        "还没有打开试卷。把同学发你的链接粘到上面，点「打开」。</td></tr></table>");
}

}  // namespace paper_html
