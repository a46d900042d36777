/*
 * Turns a list of bank questions into an exam paper as Markdown, HTML or PDF. build_md and
 * build_html take the same path: sections_of groups the items, parse_options splits a question
 * into stem and options, columns_for picks the option grid, and detail::ans_sol supplies the
 * answer part when it is wanted. Both number the questions in that same order, so question 7 of
 * one format is question 7 of the other. export_pdf has a QTextDocument lay out build_html's page,
 * prints it into memory and only then writes the file.
 */
#include "paper_export/paper_document.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>

#include "files/files.h"
#include "question_text/question_text.h"
#include "unicode/unicode.h"

namespace paper_export {

using question_text::Option;
using question_text::ParsedQuestion;
using question_text::TYPE_ORDER;
using question_text::detect_type;
using question_text::parse_options;

namespace {

using question_bank::Item;

// Indexed by a section's position in the result of sections_of, so it needs at least as many
// entries as TYPE_ORDER.
const char* const kOrdinals[] = {"一", "二", "三", "四", "五"};

// The family named first is the Windows one; elsewhere a CJK font the system
// ships stands in and is embedded. WenQuanYi Micro Hei comes before Noto:
// Noto maps the Kangxi radicals onto the same glyphs as the common
// characters, and the PDF's text layer then reads 生 as ⽣.
constexpr const char* kCjkFamilies =
    R"("Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "SimSun", sans-serif)";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Points into the caller's item list, which must stay alive and unchanged while the sections are
// in use.
struct Section {
    std::string type;
    std::vector<const Item*> items;
};

// Sections in the fixed type order, empty ones left out; a type outside the
// five (多选题 from the editor) counts as a short answer.
std::vector<Section> sections_of(const std::vector<Item>& items) {
    std::vector<Section> sections;
    for (const char* type : TYPE_ORDER) sections.push_back({type, {}});
    auto find = [&sections](const std::string& type) {
        return std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.type == type; });
    };
    for (const auto& item : items) {
        // A stored type wins; the text is examined only when the item has none.
        auto it = find(item.qtype.empty() ? detect_type(item.q_text, item.answer) : item.qtype);
        // Relies on 简答题 being one of TYPE_ORDER, since the result is used without another check.
        if (it == sections.end()) it = find("简答题");
        it->items.push_back(&item);
    }
    // Done before the callers number the sections, so the ordinals have no gaps: if only the
    // second and fifth types have questions, they become 一 and 二.
    sections.erase(std::remove_if(sections.begin(), sections.end(), [](const Section& s) { return s.items.empty(); }),
                   sections.end());
    return sections;
}

QString label(const Option& o) { return q(o.letter) + QStringLiteral(". ") + q(o.text); }
QString escaped_label(const Option& o) { return q(o.letter) + QStringLiteral(". ") + q(detail::esc(o.text)); }

// The widest option decides for the whole question. With a one-letter label, "A. " takes 27, so
// five Chinese characters make 107 and give four columns, six make 123 and give two, and fourteen
// make 251 and give one.
int columns_for(const std::vector<Option>& options) {
    int width = 0;
    for (const auto& o : options) width = std::max(width, detail::px(o.letter + ". " + o.text));
    return width <= 110 ? 4 : width <= 250 ? 2 : 1;
}

QString meta_line(size_t count) {
    return QStringLiteral("导出于 %1 · 共 %2 题 · Solvara 题库")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .arg(count);
}

QString one_line(const std::string& s) { return unicode::strip(q(s).replace(QLatin1Char('\n'), QLatin1Char(' '))); }

QStringList md_choice_block(const std::vector<Option>& options) {
    const int cols = columns_for(options);
    QStringList lines;
    if (cols == 1) {
        // The extra newline and the one added by the final join leave a blank line after each
        // option, so Markdown shows them as separate paragraphs instead of running them together.
        for (const auto& o : options) lines << label(o) + QLatin1Char('\n');
        lines << QString();
        return lines;
    }
    // Escaped: the spans are HTML, where an option such as a<b would vanish.
    const QString span = QStringLiteral("<span style=\"display: inline-block; width: %1px;\">%2</span>");
    // Short options all share one row however many there are: six give a single row here, while
    // pdf_choice_table wraps them after the fourth.
    const size_t per_row = cols == 4 ? options.size() : 2;
    // The same numbers as the limits in columns_for, so by that estimate the widest option still
    // fits its span. Change them together.
    const int width = cols == 4 ? 110 : 250;
    for (size_t i = 0; i < options.size(); i += per_row) {
        QString row = QStringLiteral("<div style=\"display: flex; gap: 30px;\">");
        // The option text is filled in last; a "%1" inside it would otherwise be taken for a place
        // to fill by the next arg().
        for (size_t j = i; j < std::min(options.size(), i + per_row); ++j) row += span.arg(width).arg(escaped_label(options[j]));
        lines << row + QStringLiteral("</div>");
    }
    lines << QString();
    return lines;
}

QString pdf_choice_table(const std::vector<Option>& options) {
    const size_t cols = static_cast<size_t>(columns_for(options));
    const QString cell = QStringLiteral("<td width=\"%1%\">%2</td>").arg(100 / cols);
    QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">");
    for (size_t i = 0; i < options.size(); i += cols) {
        html += QStringLiteral("<tr>");
        // The last row is padded with empty cells to keep the columns aligned: three options in
        // two columns give a second row of one option and one blank cell.
        for (size_t j = i; j < i + cols; ++j) html += cell.arg(j < options.size() ? escaped_label(options[j]) : QString());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

}  // namespace

int detail::px(const std::string& text) {
    int px = 0;
    // Counts code points, so a character that needs two UTF-16 units is still counted once.
    for (const char32_t c : unicode::to_u32(text)) px += c > 0x7F ? 16 : 9;
    return px;
}

// One pass over the input, so the "&" of an entity just written is not escaped again. Going byte
// by byte does not split UTF-8, whose multibyte sequences hold no ASCII values. Quotes stay as
// they are, which makes the result fit for element text but not for attribute values.
std::string detail::esc(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::pair<std::string, std::string> detail::ans_sol(const Item& item) {
    // Stripped first, so an answer of nothing but whitespace counts as missing and lets the
    // analysis be split. When an answer is present, the analysis is returned unsplit.
    const std::string answer = unicode::strip(item.answer);
    const std::string solution = unicode::strip(item.solution);
    if (answer.empty() && !solution.empty()) {
        // Items from the history hold the whole reply in the analysis; a
        // reply of nothing but labels shows nothing rather than the labels.
        return question_bank::split_answer(solution);
    }
    return {answer, solution};
}

std::string build_md(const std::vector<Item>& items, const std::string& title, bool with_answer) {
    // Also swallows blank lines: "a \n\n b" becomes "a\nb". A blank line within the stem would end
    // its paragraph in the numbered list.
    static const QRegularExpression line_break = unicode::regex(R"(\s*\n\s*)");
    QStringList lines{QStringLiteral("# ") + q(title), QString(), QStringLiteral("> ") + meta_line(items.size()), QString()};
    if (items.empty()) lines << QStringLiteral("（题库为空）") << QString();
    int number = 0;
    const auto sections = sections_of(items);
    for (size_t s = 0; s < sections.size(); ++s) {
        lines << QStringLiteral("## %1、%2").arg(QString::fromUtf8(kOrdinals[s]), q(sections[s].type)) << QString();
        for (const Item* item : sections[s].items) {
            const ParsedQuestion parsed = parse_options(item->q_text);
            const QString stem = unicode::strip(q(parsed.stem).replace(line_break, QStringLiteral("\n")));
            lines << QStringLiteral("%1. %2").arg(++number).arg(stem) << QString();
            if (!parsed.options.empty()) lines << md_choice_block(parsed.options);
            if (!with_answer) continue;
            const auto [answer, analysis] = detail::ans_sol(*item);
            if (!answer.empty()) lines << QStringLiteral("> **答案：** ") + q(answer);
            // The bare ">" line separates answer and analysis into two paragraphs of one quote.
            // one_line is needed because a blank line inside the analysis would end the quote.
            if (!analysis.empty()) lines << QStringLiteral("> ") << QStringLiteral("> **解析：** ") + one_line(analysis);
            lines << QString();
        }
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string build_html(const std::vector<Item>& items, const std::string& title, bool with_answer) {
    // arg() takes a "%" followed by a digit as a place to fill. "160%;" is left alone because no
    // digit follows, and new style rules must keep to that.
    QString html = QStringLiteral(
                       "<html><head><meta charset=\"utf-8\"><style>"
                       "body { font-family: %1; font-size: 10.5pt; color: #1a1a1a; line-height: 160%; }"
                       "h1 { font-size: 17pt; text-align: center; margin: 0 0 4px 0; }"
                       ".meta { text-align: center; color: #666666; font-size: 9pt; margin-bottom: 14px; }"
                       "h2 { font-size: 12.5pt; margin: 16px 0 6px 0; padding-bottom: 3px; border-bottom: 1px solid #cccccc; }"
                       ".q { margin: 8px 0 6px 0; }"
                       ".stem { font-weight: normal; }"
                       ".ans { color: #1f6feb; margin: 3px 0 10px 0; }"
                       ".sol { color: #444444; margin: 0 0 10px 0; font-size: 10pt; }"
                       "td { font-size: 10.5pt; }"
                       "</style></head><body>")
                       .arg(QString::fromUtf8(kCjkFamilies));
    // The two-argument arg() fills both places in one pass, so a title containing "%2" is not
    // mistaken for the place of the meta line.
    html += QStringLiteral("<h1>%1</h1><div class=\"meta\">%2</div>").arg(q(detail::esc(title)), meta_line(items.size()));
    int number = 0;
    const auto sections = sections_of(items);
    for (size_t s = 0; s < sections.size(); ++s) {
        // The type is a name from TYPE_ORDER, not the item's own text, so it goes in unescaped.
        html += QStringLiteral("<h2>%1、%2</h2>").arg(QString::fromUtf8(kOrdinals[s]), q(sections[s].type));
        for (const Item* item : sections[s].items) {
            const ParsedQuestion parsed = parse_options(item->q_text);
            // Escaping comes before the line breaks are replaced; the other way round the <br/>
            // tags would be escaped and printed as text.
            html += QStringLiteral("<div class=\"q\"><b>%1.</b> <span class=\"stem\">%2</span></div>")
                        .arg(++number)
                        .arg(q(detail::esc(parsed.stem)).replace(QLatin1Char('\n'), QLatin1String("<br/>")));
            if (!parsed.options.empty()) html += pdf_choice_table(parsed.options);
            if (!with_answer) continue;
            const auto [answer, analysis] = detail::ans_sol(*item);
            if (!answer.empty()) html += QStringLiteral("<div class=\"ans\"><b>答案：</b>%1</div>").arg(q(detail::esc(answer)));
            if (!analysis.empty())
                html += QStringLiteral("<div class=\"sol\"><b>解析：</b>%1</div>").arg(q(detail::esc(one_line(analysis).toStdString())));
        }
    }
    return (html + QStringLiteral("</body></html>")).toStdString();
}

// The second value is the path on success and a message ready to show on failure.
std::pair<bool, std::string> export_pdf(const std::vector<Item>& items, const std::string& path, const std::string& title,
                                        bool with_answer) {
    const QString target = q(path);
    auto failure = [&target](const QString& why) {
        return std::pair<bool, std::string>{false, QStringLiteral("无法写入 %1：%2").arg(target, why).toStdString()};
    };
    QTextDocument doc;
    // The first three families of kCjkFamilies in the same order; keep the two lists in step.
    QFont font(QStringLiteral("Microsoft YaHei"), 10);
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    doc.setDefaultFont(font);
    doc.setDocumentMargin(48);
    doc.setHtml(q(build_html(items, title, with_answer)));

    // Made in memory and written whole. The writer reports nothing when it
    // cannot write, so what it made is checked first.
    QByteArray pdf_bytes;
    {
        // The inner block destroys the writer and then the buffer before pdf_bytes is examined.
        QBuffer buffer(&pdf_bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        writer.setTitle(q(title));
        writer.setCreator(QStringLiteral("Solvara"));
        // Page size and resolution must be set by now, because width() and height() depend on
        // both. With a page size of its own the document is printed as paginated; without one,
        // print() would lay out a copy with its own margins and page numbers.
        doc.setPageSize(QSizeF(writer.width(), writer.height()));
        doc.print(&writer);
    }
    if (!pdf_bytes.startsWith("%PDF-")) return failure(QStringLiteral("没有写出 PDF"));
    // A paper is meant to be shared: the user's usual rights.
    const auto [written, error] =
        files::write_atomic(target, {pdf_bytes.constData(), static_cast<size_t>(pdf_bytes.size())}, files::Access::Shared);
    if (!written) return {false, error};
    return {true, path};
}

}  // namespace paper_export
