/*
 * Turns Markdown into Qt rich text in one pass over the lines, and separately tidies recognised
 * text in clean_text. to_html first normalises line ends and removes NULs, cuts off overlong text,
 * then has stash swap delimited formulas for NUL-framed placeholders. The line walk collects HTML
 * pieces, holding back table rows until the table ends, and restore finally puts the formulas in.
 * This order matters: placeholders rely on the text being free of NULs, and finished formula HTML
 * must not meet the escaping and marks of the walk. One context carries the colour and picture
 * budget through it all.
 */
#include "md_render/md_render.h"

#include <QRegularExpression>
#include <QStringList>

#include "md_render/fraction_image.h"
#include "md_render/html_text.h"
#include "md_render/latex.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"

namespace md_render {

namespace {

using detail::escape;
using detail::LatexContext;

QString rstrip(const QString& s) {
    int e = s.size();
    while (e > 0 && unicode::is_space(s.at(e - 1).unicode())) --e;
    return e == s.size() ? s : s.left(e);
}

// Formula placeholder: NUL, "B", index, NUL.
QString placeholder(int index) { return QChar(0) + QStringLiteral("B") + QString::number(index) + QChar(0); }

// Covers the main block of Chinese characters only; Chinese punctuation by itself does not count.
bool has_cjk(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

// Replaces every match of `re` in `text` by what `fn` makes of it.
template <typename Fn>
QString replace_each(const QString& text, const QRegularExpression& re, Fn fn) {
    QString out;
    int pos = 0;
    auto it = re.globalMatch(text);
    // Without a match the text is returned as it is, with nothing rebuilt.
    if (!it.hasNext()) return text;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(pos, m.capturedStart() - pos);
        // The replacement goes straight to the output and is not searched again by the same
        // pattern.
        out += fn(m);
        pos = m.capturedEnd();
    }
    out += text.midRef(pos);
    return out;
}

// Image tag for a path or URL (given as plain text).
QString img_html(const QString& source) {
    QString s = unicode::strip(source);
    int b = 0, e = s.size();
    while (b < e && (s[b] == '"' || s[b] == '\'')) ++b;
    while (e > b && (s[e - 1] == '"' || s[e - 1] == '\'')) --e;
    s = s.mid(b, e - b);
    const bool url = s.startsWith(QLatin1String("file://")) || s.startsWith(QLatin1String("http://")) ||
                     s.startsWith(QLatin1String("https://"));
    return QStringLiteral("<br><img src=\"") + escape(url ? s : detail::file_url(s)) +
           QStringLiteral("\" style=\"max-width:100%;border-radius:8px;margin:6px 0\">");
}

// Escapes one piece of text between formulas and applies the inline marks.
QString format_text(const QString& piece) {
    if (piece.isEmpty()) return piece;
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    static const QRegularExpression ital = unicode::regex(R"((?<!\w)\*([^*\n]+)\*(?!\w))");
    static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)]+)\\)"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)]+)\\)"));

    // Escaping comes first, so tags in the text are shown as text and the tags added below
    // survive. It leaves backticks, stars and brackets alone, so the patterns still match.
    QString s = escape(piece);
    if (s.contains('`'))
        s.replace(code, QStringLiteral("<span style=\"font-family:Consolas,monospace;background:#161b22;"
                                       "padding:1px 4px;border-radius:3px\">\\1</span>"));
    if (s.contains('*')) {
        // Bold must run before italic, whose pattern would match the inner stars of "**a**" and
        // leave an outer pair behind. The word checks of the italic pattern leave "2*3*4"
        // untouched.
        s.replace(bold, QStringLiteral("<b>\\1</b>"));
        s.replace(ital, QStringLiteral("<i>\\1</i>"));
    }
    if (s.contains('[')) {
        // The address was escaped with the text; img_html escapes it again.
        s = replace_each(s, image, [](const QRegularExpressionMatch& m) {
            return img_html(detail::unescape(m.captured(2)));
        });
        // Only the label is kept, in the link colour; the address is dropped.
        s.replace(link, QStringLiteral("<span style=\"color:#58a6ff\">\\1</span>"));
    }
    return s;
}

// Inline Markdown and $...$ formulas of one line.
QString inline_html(const QString& line, const LatexContext& ctx) {
    // Matches single dollars around 1 to 300 characters on one line. An escaped dollar neither
    // opens nor closes a formula.
    static const QRegularExpression math(QStringLiteral("(?<!\\\\)\\$(?!\\$)([^$\\n]{1,300}?)(?<!\\\\)\\$"));
    if (!line.contains('$')) return format_text(line);
    QString out, piece;
    int pos = 0;
    auto it = math.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        piece += line.midRef(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const QString body = m.captured(1);
        // The match is put back into piece with its dollars, so it is formatted together with the
        // prose around it.
        if (has_cjk(body)) {
            piece += m.capturedRef(0);  // Chinese between dollars is prose, not a formula
            continue;
        }
        // The text collected so far is written before the formula to keep the order. Formula HTML
        // bypasses format_text, which would escape its tags.
        out += format_text(piece);
        piece.clear();
        out += detail::render_latex(body, false, ctx);
    }
    piece += line.midRef(pos);
    out += format_text(piece);
    return out;
}

// `text` with every placeholder of a block below `below` replaced by that
// block, appended to `out`, in one pass. A block holds only placeholders of
// blocks stashed before it, so it is restored the same way.
void restore(const QString& text, const QStringList& blocks, int below, QString& out) {
    int pos = 0;
    for (int at = text.indexOf(QChar(0)); at >= 0; at = text.indexOf(QChar(0), pos)) {
        out += text.midRef(pos, at - pos);
        pos = at + 1;  // a NUL that starts no placeholder is dropped
        if (pos >= text.size() || text[pos] != 'B') continue;
        int end = pos + 1, index = 0;
        // At most nine digits are read, so index cannot overflow an int. The bound of 128 keeps
        // out digits of other scripts, which isDigit also accepts.
        while (end < text.size() && end - pos <= 9 && text[end].isDigit() && text[end].unicode() < 128)
            index = index * 10 + (text[end++].unicode() - '0');
        // If this is no valid placeholder, only the NUL is lost and the text after it is copied as
        // usual.
        if (end == pos + 1 || end >= text.size() || text[end] != QChar(0) || index >= below) continue;
        // Passing index as the new bound lets a block refer only to earlier blocks, so the
        // recursion must end.
        restore(blocks[index], blocks, index, out);
        pos = end + 1;
    }
    out += text.midRef(pos);
}

// Takes the formulas with delimiters of their own ($$...$$ and \[...\] as
// blocks, \(...\) inline) out of the text, leaving placeholders, so the
// line walk cannot split or mark them.
void stash(QString& text, QStringList& blocks, const LatexContext& ctx) {
    static const QRegularExpression dollars(QStringLiteral("\\$\\$(.+?)\\$\\$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression brackets(QStringLiteral("\\\\\\[(.+?)\\\\\\]"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression parens(QStringLiteral("\\\\\\((.+?)\\\\\\)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // The order decides the nesting: a "$$...$$" inside "\[...\]" is already a placeholder when
    // the brackets are matched, so the later block contains the earlier one.
    const struct { const QRegularExpression& re; bool display; } kinds[] = {
        {dollars, true}, {brackets, true}, {parens, false}};
    for (const auto& k : kinds) {
        text = replace_each(text, k.re, [&](const QRegularExpressionMatch& m) {
            // The block is appended first, so its index is the size less one: the first formula
            // gets 0. NUL, B and digits pass through escaping unchanged.
            blocks << detail::render_latex(unicode::strip(m.captured(1)), k.display, ctx);
            return placeholder(blocks.size() - 1);
        });
    }
}

QString table_html(const QStringList& rows, const LatexContext& ctx) {
    static const QRegularExpression separator = unicode::regex(R"(^\s*\|?[\s\-:|]+\|?\s*$)");
    QStringList kept;
    // Rows made only of spaces, dashes, colons and pipes, such as "|---|:-:|", set no cells and
    // are dropped wherever they stand.
    for (const QString& r : rows)
        if (!separator.match(r).hasMatch()) kept << r;
    // A table of separators alone gives an empty string, which flush_table leaves out.
    if (kept.isEmpty()) return {};
    QStringList out;
    out << QStringLiteral("<table cellspacing=\"0\" cellpadding=\"5\" style=\"border-collapse:collapse;margin:8px 0\">");
    for (int r = 0; r < kept.size(); ++r) {
        const QString row = unicode::strip(kept[r]);
        // Outer pipes are trimmed before the split, since they would add empty cells at both ends:
        // "| a | b |" gives the cells a and b.
        int b = 0, e = row.size();
        while (b < e && row[b] == '|') ++b;
        while (e > b && row[e - 1] == '|') --e;
        QString tr = QStringLiteral("<tr>");
        for (const QString& cell : row.mid(b, e - b).split('|')) {
            const QString html = inline_html(unicode::strip(cell), ctx);
            // The first row kept is styled as the header, whether or not a separator followed it.
            if (r == 0)
                tr += QStringLiteral("<td style=\"border:1px solid #30363d;background:#161b22\"><b>") + html +
                      QStringLiteral("</b></td>");
            else
                tr += QStringLiteral("<td style=\"border:1px solid #30363d\">") + html + QStringLiteral("</td>");
        }
        out << tr + QStringLiteral("</tr>");
    }
    out << QStringLiteral("</table>");
    return out.join('\n');
}

// Font sizes for one to six # signs, indexed by their number less one, so "## Title" gets 18. The
// heading pattern allows no more than six, which keeps the index in range.
const int HEADING_PX[] = {21, 18, 16, 15, 14, 13};

// Cuts `text` to at most kMarkdownChars and returns what was cut off (null
// when nothing was): at the last line end of the second half, else between
// two characters.
QString split_off_rest(QString& text) {
    if (text.size() <= kMarkdownChars) return {};
    // The search goes backwards from index kMarkdownChars itself, as a line end there still leaves
    // exactly kMarkdownChars characters before it.
    int cut = text.lastIndexOf('\n', kMarkdownChars);
    QString rest;
    if (cut >= kMarkdownChars / 2) {
        rest = text.mid(cut + 1);
    } else {
        cut = kMarkdownChars;
        // Steps back by one if the cut would part a surrogate pair. Reading at(cut) is in range
        // because the text is longer than the limit.
        if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
        rest = text.mid(cut);
    }
    text.truncate(cut);
    // The caller tells "nothing cut" by a null string, so a cut must return a non-null one even if
    // nothing follows the line end.
    if (rest.isNull()) rest = QLatin1String("");
    return rest;
}

}  // namespace

QString to_html(const QString& md, const QString& color, const QString& accent, int font_size) {
    if (md.isEmpty()) return QStringLiteral("<div style=\"color:#7f8896;padding:12px\">（空）</div>");

    // One budget serves the whole text, shared by stashed formulas, table cells and inline ones.
    int pictures = kFractionPictures;
    LatexContext ctx;
    ctx.colour = color.isEmpty() ? QStringLiteral("#e6e9ef") : color;
    ctx.pictures_left = &pictures;
    detail::set_current_fg(ctx.colour);

    QString text = md;
    // Pairs go first; otherwise the next step would turn each "\r\n" into two line ends.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\r', '\n');
    text.remove(QChar(0));  // only our placeholders may hold NUL
    // Done before formulas are stashed, so the cut cannot split a placeholder and nothing beyond
    // it is rendered.
    const QString rest = split_off_rest(text);

    QStringList blocks;
    stash(text, blocks, ctx);

    static const QRegularExpression heading = unicode::regex(R"(^(#{1,6})\s+(.*)$)");
    static const QRegularExpression rule = unicode::regex(R"(^\s*([-*_])\1{2,}\s*$)");
    static const QRegularExpression quote = unicode::regex(R"(^\s*>\s?(.*)$)");
    static const QRegularExpression ordered = unicode::regex(R"(^\s*(\d+)[.、)]\s+(.*)$)");
    static const QRegularExpression unordered = unicode::regex(R"(^\s*[-*+]\s+(.*)$)");

    const QString accent_attr = escape(accent);
    QStringList out;
    QStringList table;
    QString list;  // "", "ol" or "ul"
    bool in_code = false;

    auto close_list = [&] {
        if (list.isEmpty()) return;
        out << QStringLiteral("</") + list + '>';
        list.clear();
    };
    // Has to run before anything that follows the table is written, since its rows are not in out
    // yet.
    auto flush_table = [&] {
        if (table.isEmpty()) return;
        const QString html = table_html(table, ctx);
        if (!html.isEmpty()) out << html;
        table.clear();
    };
    auto open_list = [&](const QString& kind) {
        // Neighbouring items of one kind share a list; a change of kind closes the old list first.
        if (list == kind) return;
        close_list();
        out << '<' + kind + QStringLiteral(" style=\"margin:4px 0 4px 22px\">");
        list = kind;
    };

    for (const QString& raw : text.split('\n')) {
        const QString line = rstrip(raw);
        const QString trimmed = unicode::strip(line);
        // A fence is recognised before all else, as it also ends a code block. The rest of its
        // line, such as a language name, is not shown.
        if (trimmed.startsWith(QLatin1String("```"))) {
            flush_table();
            out << (in_code ? QStringLiteral("</pre>")
                            : QStringLiteral("<pre style=\"background:#161b22;padding:8px;border-radius:6px;"
                                             "font-family:Consolas,monospace;font-size:12px;white-space:pre-wrap\">"));
            in_code = !in_code;
            continue;
        }
        // Stands ahead of the table and block tests, so code lines starting with "|" or "#" are
        // only escaped.
        if (in_code) {
            out << escape(line);
            continue;
        }
        if (line.contains('|') && trimmed.startsWith('|')) {
            table << line;
            continue;
        }
        flush_table();
        // A blank line ends the list, so items after it open a new one.
        if (line.isEmpty()) {
            close_list();
            out << QString();
            continue;
        }
        // The tests run in sequence and the first match wins. "#tag" has no space after the sign
        // and falls through to a plain paragraph.
        if (const auto m = heading.match(line); m.hasMatch()) {
            close_list();
            out << QStringLiteral("<div style=\"font-size:") + QString::number(HEADING_PX[m.capturedLength(1) - 1]) +
                       QStringLiteral("px;font-weight:600;color:") + accent_attr +
                       QStringLiteral(";margin:14px 0 6px\">") + inline_html(m.captured(2), ctx) +
                       QStringLiteral("</div>");
        } else if (rule.match(line).hasMatch()) {
            close_list();
            out << QStringLiteral("<hr style=\"border:none;border-top:1px solid #30363d;margin:12px 0\">");
        } else if (const auto q = quote.match(line); q.hasMatch()) {
            close_list();
            out << QStringLiteral("<div style=\"border-left:3px solid #30363d;padding:2px 10px;color:#8b949e;"
                                  "margin:6px 0\">") +
                       inline_html(q.captured(1), ctx) + QStringLiteral("</div>");
        } else if (const auto o = ordered.match(line); o.hasMatch()) {
            open_list(QStringLiteral("ol"));
            out << QStringLiteral("<li>") + inline_html(o.captured(2), ctx) + QStringLiteral("</li>");
        } else if (const auto u = unordered.match(line); u.hasMatch()) {
            open_list(QStringLiteral("ul"));
            out << QStringLiteral("<li>") + inline_html(u.captured(1), ctx) + QStringLiteral("</li>");
        } else {
            close_list();
            out << QStringLiteral("<div style=\"margin:4px 0\">") + inline_html(line, ctx) + QStringLiteral("</div>");
        }
    }
    close_list();
    // Closes a code block whose end fence is missing.
    if (in_code) out << QStringLiteral("</pre>");
    // A table on the last lines has no later line to flush it.
    flush_table();

    QString body;
    // Runs on the joined output, so placeholders in cells, headings and list items are all
    // reached; the starting bound admits every block.
    restore(out.join('\n'), blocks, blocks.size(), body);
    if (!rest.isNull())
        body += QStringLiteral("\n<div style=\"white-space:pre-wrap\">") + escape(rest) + QStringLiteral("</div>");

    return QStringLiteral("<div style=\"color:") + escape(color) + QStringLiteral(";font-size:") +
           QString::number(font_size) +
           QStringLiteral("px;line-height:1.65;font-family:Microsoft YaHei UI,Segoe UI,sans-serif\">") + body +
           QStringLiteral("</div>");
}

QString clean_text(const QString& s, std::optional<int> max_lines) {
    if (s.isEmpty()) return {};
    static const QRegularExpression noise = unicode::regex(
        R"(^[\s\d:：.．%()（）\-—·•]*$|^(剩余|电量|WiFi|WIFI|wifi|4G|5G|信号|时间|提交|确定|取消|返回|上一题|下一题|答题卡|倒计时|智能|拍照搜题|OCR|识别|搜索|分享|收藏|笔记|纠错|解析|答案|第\s*\d+\s*题|单选|多选|判断|填空|共\s*\d+\s*题).{0,6}$)");

    QString t = s;
    t.remove('\r');
    QStringList out;
    for (const QString& line : t.split('\n')) {
        const QString trimmed = unicode::strip(line);
        if (trimmed.isEmpty()) {
            // Runs of blank lines shrink to one, and none is kept at the top.
            if (!out.isEmpty() && !out.last().isEmpty()) out << QString();
            continue;
        }
        // Both tests must hold: a line of at most 12 code points that is only digits and
        // punctuation, like "12:30", or a listed word with up to six characters after it, like "电量
        // 85%". Longer lines that begin with such a word stay.
        if (unicode::cp_len(trimmed) <= 12 && noise.match(trimmed).hasMatch()) continue;
        out << rstrip(line);
    }
    QString result = unicode::strip(out.join('\n'));
    // Applied after the filtering, so dropped lines do not count. Zero gives an empty result; a
    // negative or absent limit keeps everything.
    if (max_lines && *max_lines >= 0) result = result.split('\n').mid(0, *max_lines).join('\n');
    return result;
}

}  // namespace md_render
