/*
 * Turns a dashboard answer into a plain status line and an HTML page. The small helpers read
 * fields tolerantly, so a missing or mistyped one becomes a 0, a dash or an empty part instead of
 * an error. dash_html() builds the page from top to bottom: summary cards, the table of devices
 * and, for the dialog only, the recent attempts and a note. Colours come from the palette plus
 * fixed line shades for light and dark themes.
 */
#include "pages/papers/dash_view.h"

#include <QStringList>

#include "online_quiz/dashboard.h"

namespace {

// The stand-in for "Microsoft YaHei UI" is the CJK face the style sheet uses.
const char* const kFont = "'Microsoft YaHei UI','Noto Sans CJK SC',sans-serif";

// Names and devices from the answer go through this before they are placed in markup; card() and
// cell() insert what they get unchanged.
QString esc(const QString& s) { return s.toHtmlEscaped(); }

QString text_of(const Json& j, const char* key) { return QString::fromStdString(json::str_of(j, key)); }

// A number as the service sent it (7, 7.5); anything else reads as 0.
QString number_text(const Json& j, const char* key) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_number() || j[key].is_boolean()) return QStringLiteral("0");
    return QString::fromStdString(json::dump_line(j[key]));
}

bool has_number(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_number() && !j[key].is_boolean();
}

// A total of 0 is no total: the paper's stands in.
bool has_total(const Json& j) { return has_number(j, "total") && j["total"].get<double>() != 0; }

// Returns a reference, so the fallback has to be static to outlive the call. The fallback is null
// and not an object, so looking up a field in a missing summary gives the fallback again. The
// contains() test is required because operator[] on a const object does not accept an absent key.
const Json& field(const Json& j, const char* key) {
    static const Json none;
    return j.is_object() && j.contains(key) ? j[key] : none;
}

QString card(const QString& name, const QString& value, const QString& border, const QString& muted) {
    return QStringLiteral("<td style=\"border:1px solid %1;border-radius:8px;padding:8px 14px;\">"
                          "<div style=\"font-size:11px;color:%2;\">%3</div>"
                          "<div style=\"font-size:18px;font-weight:bold;\">%4</div></td>")
        .arg(border, muted, name, value);
}

QString header_row(const QStringList& names, const QString& muted) {
    QString row = QStringLiteral("<tr>");
    for (const QString& n : names)
        row += QStringLiteral("<td style=\"color:%1;font-size:11px;padding:4px 10px 4px 0;\">%2</td>").arg(muted, n);
    return row + QStringLiteral("</tr>");
}

// Takes finished HTML, which lets the device cell hold a line break and spans.
QString cell(const QString& html, const QString& line) {
    return QStringLiteral("<td style=\"border-bottom:1px solid %1;padding:6px 10px 6px 0;\">%2</td>").arg(line, html);
}

// The light lines of a light page would glare on a dark one.
bool dark(const theme::Palette& colours) { return colours.text.compare(QLatin1String("#FFFFFF"), Qt::CaseInsensitive) == 0; }

}  // namespace

// The title is not escaped here, so the result belongs in a plain text label, which is how the
// dialog and the panel set up theirs.
QString dash_headline(const Json& answer) {
    const Json& summary = field(answer, "summary");
    return QStringLiteral("《%1》 共 %2 题 · 浏览 %3 · 作答 %4 人 / %5 次")
        .arg(text_of(answer, "title"), number_text(answer, "questions"), number_text(summary, "views"),
             number_text(summary, "users"), number_text(summary, "attempts"));
}

// Only the exact message "no doc" gets its own text; every other refusal reads as a general
// failure.
QString dash_refusal(const Json& answer) {
    return json::str_of(answer, "message") == "no doc" ? QStringLiteral("找不到这份试卷") : QStringLiteral("加载失败");
}

QString dash_html(const Json& answer, const theme::Palette& colours, DashLook look) {
    const bool dialog = look == DashLook::Dialog;
    const QString& muted = colours.muted;
    const Json& summary = field(answer, "summary");
    // Serves the average card and also each recent attempt that has no total of its own. A missing
    // or zero total shows as "-".
    const QString paper_total = has_total(answer) ? number_text(answer, "total") : QStringLiteral("-");

    // The font list uses single quotes so that it fits inside the double-quoted style attribute.
    // The panel sets no text colour and so inherits the page's.
    QString html = dialog ? QStringLiteral("<div style=\"color:%1;font-family:%2;\">").arg(colours.text, kFont)
                          : QStringLiteral("<div style=\"font-family:%1;\">").arg(kFont);
    const QString border = dark(colours) ? QStringLiteral("#4a4f57") : dialog ? QStringLiteral("#d9d9d9") : QStringLiteral("#ddd");
    const QString line = dark(colours) ? QStringLiteral("#3a3e45") : QStringLiteral("#eee");
    // Hides the function of the same name to supply the line colour; the leading :: keeps the call
    // from meaning the lambda itself.
    const auto cell = [&line](const QString& html) { return ::cell(html, line); };
    html += QStringLiteral("<table cellspacing=\"8\" cellpadding=\"0\"><tr>");
    html += card(QStringLiteral("浏览量"), number_text(summary, "views"), border, muted);
    html += card(QStringLiteral("访客"), number_text(summary, "visitors"), border, muted);
    html += card(QStringLiteral("作答人数"), number_text(summary, "users"), border, muted);
    html += card(QStringLiteral("作答次数"), number_text(summary, "attempts"), border, muted);
    html += card(QStringLiteral("平均分"), number_text(summary, "avgScore") + QStringLiteral(" / ") + paper_total, border, muted);
    html += card(QStringLiteral("平均用时"), online_quiz::duration_text(field(summary, "avgDur")), border, muted);
    html += QStringLiteral("</tr></table>");

    html += dialog ? QStringLiteral("<h3>作答的人</h3>")
                   : QStringLiteral("<div style=\"font-size:13px;font-weight:600;margin:10px 0 4px 0;\">作答的人</div>");
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">");
    // Both looks have the same seven columns and differ only in wording. Their order must match
    // the cells built for each user below.
    html += header_row(dialog ? QStringList{"设备", "次数", "首次", "最近", "平均分", "最高", "平均用时"}
                              : QStringList{"设备", "次数", "首次", "最近", "均分", "最高", "用时"},
                       muted);
    const Json& users = field(answer, "users");
    int listed = 0;
    // Iterating over a JSON object would visit its values, so anything but an array is treated as
    // no users.
    if (users.is_array())
        for (const Json& u : users) {
            if (!u.is_object()) continue;
            ++listed;
            // Escaped before the markup is appended; escaping the finished string would show the
            // tags as text.
            QString who = esc(text_of(u, "uid"));
            if (who.isEmpty()) who = QStringLiteral("-");
            who += QStringLiteral("<br><span style=\"font-size:11px;color:%1;\">%2</span>").arg(muted, esc(text_of(u, "device")));
            if (json::bool_of(u, "ex")) who += QStringLiteral(" <span style=\"color:#d9534f;\">(已排除)</span>");
            html += QStringLiteral("<tr>") + cell(who) + cell(number_text(u, "count")) +
                    cell(online_quiz::time_text(field(u, "first"))) + cell(online_quiz::time_text(field(u, "last"))) +
                    cell(number_text(u, "avg")) + cell(number_text(u, "best")) +
                    cell(online_quiz::duration_text(field(u, "avgDur"))) + QStringLiteral("</tr>");
        }
    // Counts the rows written, not the array's size, so an array holding only non-objects still
    // shows this line. The colspan equals the seven columns.
    if (listed == 0) html += QStringLiteral("<tr><td colspan=\"7\" style=\"padding:8px 0;\">还没有人作答</td></tr>");
    html += QStringLiteral("</table>");

    if (dialog) {
        html += QStringLiteral("<h3>最近作答</h3><table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">");
        html += header_row({"时间", "设备", "得分", "用时"}, muted);
        const Json& recent = field(answer, "recent");
        int shown = 0;
        if (recent.is_array())
            for (const Json& a : recent) {
                // Tested before the entry is looked at and counted only for objects, so skipped
                // entries do not use up the 30 rows.
                if (shown == kRecentShown) break;
                if (!a.is_object()) continue;
                ++shown;
                QString device = esc(text_of(a, "d"));
                if (device.isEmpty()) device = QStringLiteral("-");
                // With a paper total of 10, a score of 8 without its own total shows as "8 / 10";
                // an attempt total of 20 gives "8 / 20".
                const QString total = has_total(a) ? number_text(a, "total") : paper_total;
                html += QStringLiteral("<tr>") + cell(online_quiz::time_text(field(a, "t"))) + cell(device) +
                        cell(number_text(a, "score") + QStringLiteral(" / ") + total) +
                        cell(online_quiz::duration_text(field(a, "dur"))) + QStringLiteral("</tr>");
            }
        html += QStringLiteral("</table>");
        html += QStringLiteral("<p style=\"font-size:11px;color:%1;\">想把自己测的设备排除？在浏览器后台里点该行的「排除」。</p>").arg(muted);
    }
    return html + QStringLiteral("</div>");
}
