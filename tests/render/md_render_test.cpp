// Markdown, formulas and noise removal. This executable has no
// QGuiApplication, so fractions take their inline form here; the pictures
// are tested in fraction_image_test.cpp.

#include <gtest/gtest.h>

#include <string>

#include "md_render/html_text.h"
#include "md_render/md_render.h"

namespace {

// Takes a C string of UTF-8 bytes, so it stops at the first NUL. Input that must hold a NUL has to
// be put together with QChar(0), as DisplayFormulas does.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }
// Back to UTF-8, so expected and actual values are compared byte by byte and gtest can print both
// when they differ.
std::string s(const QString& t) { return t.toStdString(); }

// The wrapper for the default colour and size. body() compares it byte for byte, so a change to
// the renderer's defaults or outer style must be repeated here. Tests that pass their own colours,
// or expect the empty note, get another start and check the full output instead.
const std::string OUTER_OPEN =
    "<div style=\"color:#e6e9ef;font-size:13px;line-height:1.65;"
    "font-family:Microsoft YaHei UI,Segoe UI,sans-serif\">";

// The fragment without its outer div.
std::string body(const QString& md) {
    const std::string html = s(md_render::to_html(md));
    // rfind with position 0 can match only at the start, so it is a prefix test. The length check
    // makes sure that the opening tag and the 6 characters of "</div>" both fit, which keeps the
    // subtraction in the final return from wrapping around. A wrong wrapper gives a marked string
    // that equals no expected value, so the caller's comparison fails and prints the whole HTML.
    if (html.rfind(OUTER_OPEN, 0) != 0 || html.size() < OUTER_OPEN.size() + 6 ||
        html.compare(html.size() - 6, 6, "</div>") != 0)
        return "NOT WRAPPED: " + html;
    return html.substr(OUTER_OPEN.size(), html.size() - OUTER_OPEN.size() - 6);
}

// An inline formula's wrapper around `html`.
std::string F(const std::string& html) {
    // Wrappers nest: the outer formula and each script or argument inside it get one of their own.
    // "x^2" is thus F("x<sup>" + F("2") + "</sup>"). `html` goes in as it is, so special
    // characters must already be written as entities.
    return "<span style=\"font-family:Cambria Math,DejaVu Sans,sans-serif\">" + html + "</span>";
}
// A display formula's block. Its body has no F() around it, only the groups inside do: $$x^2+1$$
// gives D("x<sup>" + F("2") + "</sup>+1"), and $$x$$ is plain D("x").
std::string D(const std::string& html) {
    return "<div style=\"margin:8px 0;padding:8px 12px;text-align:center;background:#161b22;border-radius:6px\">" +
           html + "</div>";
}
// A paragraph holds a single source line. "a\nb" makes two of them with a newline between, not one
// joined text.
std::string P(const std::string& html) { return "<div style=\"margin:4px 0\">" + html + "</div>"; }

// The list constants are opening tags alone. The cases add the newline after them, one <li> per
// line and the closing tag, because the newlines in the output are compared too.
const std::string OL = "<ol style=\"margin:4px 0 4px 22px\">";
const std::string UL = "<ul style=\"margin:4px 0 4px 22px\">";
const std::string HR = "<hr style=\"border:none;border-top:1px solid #30363d;margin:12px 0\">";
const std::string QUOTE = "<div style=\"border-left:3px solid #30363d;padding:2px 10px;color:#8b949e;margin:6px 0\">";
const std::string PRE =
    "<pre style=\"background:#161b22;padding:8px;border-radius:6px;font-family:Consolas,monospace;"
    "font-size:12px;white-space:pre-wrap\">";
const std::string CODE =
    "<span style=\"font-family:Consolas,monospace;background:#161b22;padding:1px 4px;border-radius:3px\">";
// Table rows are written without newlines between their cells, but a newline follows the opening
// tag and each </tr>.
const std::string TABLE = "<table cellspacing=\"0\" cellpadding=\"5\" style=\"border-collapse:collapse;margin:8px 0\">";
const std::string TH = "<td style=\"border:1px solid #30363d;background:#161b22\">";
const std::string TD = "<td style=\"border:1px solid #30363d\">";
// Starts with the quote that ends the src attribute, so a case writes `<br><img src="`, then the
// address, then this.
const std::string IMG_STYLE = "\" style=\"max-width:100%;border-radius:8px;margin:6px 0\">";

// The heading size depends on the level alone, from 21 px for one # to 13 px for six. It does not
// follow the text size: the test that asks for 15 px text still expects a 21 px heading. The
// colour is the default accent.
std::string H(int px, const std::string& html) {
    return "<div style=\"font-size:" + std::to_string(px) + "px;font-weight:600;color:#8fb6ff;margin:14px 0 6px\">" +
           html + "</div>";
}

// One row of a table test: the source as UTF-8 and the HTML expected for it. `html` leaves out the
// outermost wrapper, which is the outer div for to_html and the F() span for latex_to_html; the
// loop at the end of each test strips or adds it.
struct Case {
    const char* md;
    std::string html;
};

}  // namespace

TEST(ToHtml, EmptyInputIsTheEmptyNoteAlone) {
    // A null string here and an empty one below give the same note, with no outer div around it.
    // The colour passed in the second call does not show up in the result.
    EXPECT_EQ(s(md_render::to_html(QString())), "<div style=\"color:#7f8896;padding:12px\">（空）</div>");
    EXPECT_EQ(s(md_render::to_html(q(""), q("#000000"))), "<div style=\"color:#7f8896;padding:12px\">（空）</div>");
}

TEST(ToHtml, OuterDivCarriesColourSizeAndAccent) {
    // The arguments after the text are text colour, accent colour and font size in pixels. The
    // heading is there because the accent shows up on it, and the paragraph shows that the next
    // line goes back to the outer colour.
    const QString html = md_render::to_html(q("# T\nx"), q("#112233"), q("#445566"), 15);
    EXPECT_EQ(s(html),
              "<div style=\"color:#112233;font-size:15px;line-height:1.65;font-family:Microsoft YaHei UI,Segoe UI,"
              "sans-serif\"><div style=\"font-size:21px;font-weight:600;color:#445566;margin:14px 0 6px\">T</div>\n"
              "<div style=\"margin:4px 0\">x</div></div>");
    // Colours are attribute values: a quote in one cannot end the attribute.
    const QString bad = md_render::to_html(q("x"), q("red\" onload=\"x"), q("#fff"), 13);
    // Looks for a raw quote followed by the attribute name. The letters of "onload" may remain
    // inside the value as long as the quote before them has been escaped.
    EXPECT_EQ(bad.indexOf(q("\" onload")), -1) << s(bad);
    const QString bad_accent = md_render::to_html(q("# h"), q("#fff"), q("blue\" onclick=\"x"), 13);
    EXPECT_EQ(bad_accent.indexOf(q("\" onclick")), -1) << s(bad_accent);
}

TEST(ToHtml, Blocks) {
    // Near misses stand next to the real thing. Seven #, a # without white space after it and an
    // indented # are paragraphs, and the last keeps its blanks. "- - -" is a list item, since a
    // rule needs its marks unbroken. List numbers are dropped, so "1." and "7." are simply two
    // items. A blank line ends a list and leaves an empty line in the output, while a change from
    // numbers to bullets closes one list and opens another.
    const Case cases[] = {
        {"# Title", H(21, "Title")},
        {"## a", H(18, "a")},
        {"### a", H(16, "a")},
        {"#### a", H(15, "a")},
        {"##### a", H(14, "a")},
        {"###### six **b**", H(13, "six <b>b</b>")},
        {"####### x", P("####### x")},
        {"#x", P("#x")},
        {"#\xe3\x80\x80标题", H(21, "标题")},                // U+3000 is white space
        {"#\xe1\xa0\x8ex", P("#\xe1\xa0\x8ex")},            // U+180E is not (as in Python)
        {"  # x", P("  # x")},
        {"1. a\n- b", OL + "\n<li>a</li>\n</ol>\n" + UL + "\n<li>b</li>\n</ul>"},
        {"1. a\n7. b", OL + "\n<li>a</li>\n<li>b</li>\n</ol>"},
        {"  3、 第三\n4) 第四", OL + "\n<li>第三</li>\n<li>第四</li>\n</ol>"},
        {"* a\n+ b\n- c", UL + "\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>"},
        {"1.5 is a number", P("1.5 is a number")},
        {"- a\n\n- b", UL + "\n<li>a</li>\n</ul>\n\n" + UL + "\n<li>b</li>\n</ul>"},
        {"- a\ntext", UL + "\n<li>a</li>\n</ul>\n" + P("text")},
        {"---", HR},
        {"***", HR},
        {" ___ ", HR},
        {"-----", HR},
        {"-*-", P("-*-")},
        {"- - -", UL + "\n<li>- -</li>\n</ul>"},
        {"- a\n---", UL + "\n<li>a</li>\n</ul>\n" + HR},
        {"> 引用\n>b", QUOTE + "引用</div>\n" + QUOTE + "b</div>"},
        {"- a\n> q", UL + "\n<li>a</li>\n</ul>\n" + QUOTE + "q</div>"},
        {"a\r\nb\rc", P("a") + "\n" + P("b") + "\n" + P("c")},
        {"a   \n\n\nb", P("a") + "\n\n\n" + P("b")},
        {"a\n   \nb", P("a") + "\n\n" + P("b")},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the source
    // printed with a failure tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;
}

TEST(ToHtml, CodeBlocks) {
    // The word after the opening fence does not appear in the output. Lines inside are escaped but
    // not read as headings, lists or tables, and they keep their indentation.
    const Case cases[] = {
        {"```python\n  if a < b & c:\n```", PRE + "\n  if a &lt; b &amp; c:\n</pre>"},
        {"```\n# not a heading\n- not a list\n|x|\n```", PRE + "\n# not a heading\n- not a list\n|x|\n</pre>"},
        // An unclosed block is closed at the end.
        {"```\nx", PRE + "\nx\n</pre>"},
        // An open list stays open across a fence.
        {"- a\n```\nx\n```\n- b", UL + "\n<li>a</li>\n" + PRE + "\nx\n</pre>\n<li>b</li>\n</ul>"},
        // A single $ in code stays text; display formulas were taken out first.
        {"```\n$x$ and $$y$$\n```", PRE + "\n$x$ and " + D("y") + "\n</pre>"},
        {"  ```js\nx\n  ```  ", PRE + "\nx\n</pre>"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;
}

TEST(ToHtml, Tables) {
    // The first row that is not a separator becomes the bold header, even when no separator
    // follows it, as the last case shows. Separator rows print nothing, and the table tag must
    // wait for a real row, or the separators-only case would leave an empty table behind.
    const Case cases[] = {
        {"| a | b |\n|---|---|\n| 1 | 2 |",
         TABLE + "\n<tr>" + TH + "<b>a</b></td>" + TH + "<b>b</b></td></tr>\n<tr>" + TD + "1</td>" + TD +
             "2</td></tr>\n</table>"},
        // Ragged rows, inline marks and formulas in cells, flushed by a paragraph.
        {"|x|\n| :-: |\n| **1** | $y^2$ |\nafter",
         TABLE + "\n<tr>" + TH + "<b>x</b></td></tr>\n<tr>" + TD + "<b>1</b></td>" + TD + F("y<sup>" + F("2") + "</sup>") +
             "</td></tr>\n</table>\n" + P("after")},
        // Only separators: nothing at all.
        {"|---|\n|:-:|", ""},
        // A line with | that does not start with one is a paragraph.
        {"a | b", P("a | b")},
        {"| <b> |", TABLE + "\n<tr>" + TH + "<b>&lt;b&gt;</b></td></tr>\n</table>"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;
}

TEST(ToHtml, InlineMarks) {
    const Case cases[] = {
        {"`a<b` and `x`", P(CODE + "a&lt;b</span> and " + CODE + "x</span>")},
        {"**粗体**与**bold**", P("<b>粗体</b>与<b>bold</b>")},
        // Asterisks with Chinese characters right outside: no italics.
        {"这是*重点*内容", P("这是*重点*内容")},
        {"an *English* word", P("an <i>English</i> word")},
        {"*start* of line", P("<i>start</i> of line")},
        {"2*3*4", P("2*3*4")},
        {"snake_case _x_", P("snake_case _x_")},
        {"[链接](http://x.cn/a?b=1)", P("<span style=\"color:#58a6ff\">链接</span>")},
        {"![图](C:\\pics\\a.png)", P("<br><img src=\"file:///C:/pics/a.png" + IMG_STYLE)},
        {"![](/home/u/a b.png)", P("<br><img src=\"file:///home/u/a b.png" + IMG_STYLE)},
        {"![]('pic.png')", P("<br><img src=\"file:///pic.png" + IMG_STYLE)},
        {"![x](\"q.png\")", P("<br><img src=\"file:///q.png" + IMG_STYLE)},
        {"![](https://e.com/a.png?x=1&y=2)", P("<br><img src=\"https://e.com/a.png?x=1&amp;y=2" + IMG_STYLE)},
        {"![](file:///tmp/a.png)", P("<br><img src=\"file:///tmp/a.png" + IMG_STYLE)},
        {"<script>alert('x')</script> & \"q\"",
         P("&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt; &amp; &quot;q&quot;")},
    };
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;
}

TEST(ToHtml, NoTextCanInjectMarkup) {
    // Whatever the user wrote, every < in the output belongs to an element
    // the renderer made, and no attribute value holds a raw quote.
    const char* inputs[] = {
        "![a](x\" onerror=\"alert(1))",
        "![a](x *y) z* <i>)",
        "[t](\"><script>)",
        "$\\text{<img src=x>}$",
        "$\\foo<b>$",
        "`<b>` **<i>** *<u>*",
        "| <td> | \"x\" |",
        "# <h1>",
        "> <q>",
        "- <li>",
        "$\\frac{<a>}{\"b\"}$",
        "$a \\& b$ \\(x < y\\) \\[p > q\\]",
    };
    // These inputs are checked against a rule, not an exact output, so a new input can be added
    // without working out its HTML.
    for (const char* in : inputs) {
        const std::string html = s(md_render::to_html(q(in)));
        // Everything that looks like a tag must be one of ours.
        for (std::size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
            // Twelve characters are enough because the longest start accepted below, `<br><img
            // src`, has exactly twelve.
            const std::string rest = html.substr(i, 12);
            // Each rfind at position 0 is a prefix test. Tags that carry attributes are listed
            // without their closing bracket, the bare ones with it. If the renderer starts to emit
            // a new tag for one of these inputs, it has to be added here.
            const bool ours = rest.rfind("<div", 0) == 0 || rest.rfind("</div", 0) == 0 ||
                              rest.rfind("<span", 0) == 0 || rest.rfind("</span", 0) == 0 ||
                              rest.rfind("<b>", 0) == 0 || rest.rfind("</b>", 0) == 0 ||
                              rest.rfind("<i>", 0) == 0 || rest.rfind("</i>", 0) == 0 ||
                              rest.rfind("<br><img src", 0) == 0 || rest.rfind("<img src", 0) == 0 ||
                              rest.rfind("<ul", 0) == 0 || rest.rfind("</ul", 0) == 0 ||
                              rest.rfind("<li>", 0) == 0 || rest.rfind("</li>", 0) == 0 ||
                              rest.rfind("<table", 0) == 0 || rest.rfind("</table", 0) == 0 ||
                              rest.rfind("<tr>", 0) == 0 || rest.rfind("</tr>", 0) == 0 ||
                              rest.rfind("<td style", 0) == 0 || rest.rfind("</td>", 0) == 0 ||
                              rest.rfind("<sup", 0) == 0 || rest.rfind("</sup", 0) == 0;
            EXPECT_TRUE(ours) << in << "\n" << html;
        }
        // Catches what the prefixes above let through: `<img src=x` begins like one of our images,
        // but ours quote the address. A bare <td> can come only from the input, since the
        // renderer's cells carry a style.
        for (const char* bad : {"<script", "<img src=x", "onerror=\"", "<u>", "<h1>", "<q>", "<a>", "<td>"})
            EXPECT_EQ(html.find(bad), std::string::npos) << in << "\n" << html;
    }
}

TEST(ToHtml, InlineFormulas) {
    // Blanks just inside the dollars are trimmed, so "$ x $" equals "$x$". A backslash before a
    // dollar keeps it from opening or closing a formula and stays visible in the text. A dollar
    // without a partner is text as well.
    const Case cases[] = {
        {"$x^2$", P(F("x<sup>" + F("2") + "</sup>"))},
        {"a $x$ b $y$", P("a " + F("x") + " b " + F("y"))},
        // Chinese between dollars is prose; the closing dollar cannot open a
        // new formula.
        {"$价格$", P("$价格$")},
        {"$价格$x$", P("$价格$x$")},
        {"**$价格$ 贵**", P("<b>$价格$ 贵</b>")},
        {"\\$5 and \\$6", P("\\$5 and \\$6")},
        {"$ x $", P(F("x"))},
        {"cost $5", P("cost $5")},
        {"$a\\$b$", P("$a\\$b$")},
        // Marks do not reach into formulas.
        {"*a $b*c$ d*", P("*a " + F("b*c") + " d*")},
    };
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;

    // A body of up to 300 characters (code points, not UTF-16 units).
    const QString wide = QString::fromUcs4(U"𝑥", 1);
    // This character takes two UTF-16 units, so the body is 600 units long and would be turned
    // down if units were counted. "Cambria" occurs only in the formula wrapper, so finding it
    // means that a formula was made.
    EXPECT_NE(md_render::to_html('$' + wide.repeated(300) + '$').indexOf(q("Cambria")), -1);
    EXPECT_EQ(md_render::to_html('$' + wide.repeated(301) + '$').indexOf(q("Cambria")), -1);
}

TEST(ToHtml, DisplayFormulas) {
    // A body may run over several lines: it is trimmed at the ends and its inner newline stays.
    // Blanks alone still give a block, an empty one, while an opening mark without its partner is
    // left as text. \( \) makes an inline formula, unlike \[ \].
    const Case cases[] = {
        {"$$x$$", P(D("x"))},
        {"前 $$ a\n+b $$ 后", P("前 " + D("a\n+b") + " 后")},
        {"\\[ y \\]", P(D("y"))},
        {"\\( z \\) w", P(F("z") + " w")},
        {"$$ $$", P(D(""))},
        {"$$x", P("$$x")},
        {"\\[x", P("\\[x")},
        // The placeholders survive the line walk in every kind of line.
        {"# $$h$$\n- $$l$$\n| $$t$$ |", H(21, D("h")) + "\n" + UL + "\n<li>" + D("l") + "</li>\n</ul>\n" + TABLE +
                                            "\n<tr>" + TH + "<b>" + D("t") + "</b></td></tr>\n</table>"},
        // A display formula inside another comes back whole.
        {"\\[ $$x$$ \\]", P(D(D("x")))},
    };
    for (const auto& c : cases) EXPECT_EQ(body(q(c.md)), c.html) << c.md;

    // NUL in the input cannot pose as a placeholder.
    QString tricky = q("$$a$$ ");
    // Added one character at a time because q() would end the string at the NUL.
    tricky += QChar(0);
    tricky += q("B0");
    tricky += QChar(0);
    // Both NULs are gone and the letters between them stay as ordinary text, while the real
    // formula before them is still put back.
    EXPECT_EQ(body(tricky), P(D("a") + " B0"));
}

// Hostile answers of the sizes seen in the field. Text past the Markdown
// bound is shown as written, as plain text after the rendered part; what
// comes before it is rendered as usual. (How long they take is measured by
// bench/render/md_render_bench.)
TEST(ToHtml, TextPastTheBoundIsShownAsPlainText) {
    // Marks where the unrendered rest begins. The text behind it is escaped and cannot hold this
    // tag itself, so the last match in the output is the real one.
    const std::string PLAIN = "<div style=\"white-space:pre-wrap\">";
    // The opening half of P(). These paragraphs are too long to spell out to their end, so the
    // cases look only at how they begin.
    const std::string PARA = "<div style=\"margin:4px 0\">";
    auto many = [](const char* unit, int n) { return q(unit).repeated(n); };
    struct Hostile {
        const char* name;
        QString md;
        std::string rendered;  // a piece of HTML the rendered part holds
    };
    // Every input is longer than the bound; the shortest, with the emoji, has 120 001 UTF-16
    // units. Its leading "a" puts the first half of each pair at an odd index, so a cut at an even
    // index would split a character. In the nested roots the closing $$ lies past the cut, so the
    // rendered part has an opening mark without a partner and shows it as text.
    const Hostile cases[] = {
        {"20 000 display formulas", many("$$x^2+1$$\n", 20000), D("x<sup>" + F("2") + "</sup>+1")},
        {"50 001 $$, the last one left open", many("$$x ", 50001), D("x")},
        {"100 000 nested roots", "$$" + many("\\sqrt{", 100000) + "x" + many("}", 100000) + "$$", PARA + "$$\\sqrt{\\sqrt{"},
        {"5 MB of prose", many("- 第一行**加粗** `code` $x^2$ 文字\n", 170000), "<li>第一行<b>加粗</b> " + CODE + "code</span> "},
        {"one long line", "**b** " + many("<a&b> ", 60000), PARA + "<b>b</b> &lt;a&amp;b&gt; "},
        {"a cut between the halves of a character", "a" + many("😀", 60000), PARA + "a😀😀"},
    };
    for (const auto& c : cases) {
        // Names the case in each failure below, since the inputs are far too long to print.
        SCOPED_TRACE(c.name);
        const std::string html = body(c.md);
        EXPECT_NE(html.find(c.rendered), std::string::npos) << html.substr(0, 300);
        const auto plain = html.rfind(PLAIN);
        // ASSERT, because the arithmetic below would use npos as a position.
        ASSERT_NE(plain, std::string::npos);
        ASSERT_TRUE(html.size() >= 6 && html.compare(html.size() - 6, 6, "</div>") == 0);
        // body() has already removed the outer div, so the last 6 characters close the plain
        // block. What lies between the tags is unescaped to get the source text back, and can then
        // be compared with the input.
        const QString shown = md_render::detail::unescape(QString::fromStdString(html.substr(plain + PLAIN.size(), html.size() - 6 - plain - PLAIN.size())));
        // The rest as written, the rendered part no longer than the bound.
        EXPECT_FALSE(shown.isEmpty());
        // The rest must be an unchanged tail of the input, so its length also tells how much went
        // to the renderer: the input's size less the size of the rest.
        EXPECT_TRUE(c.md.endsWith(shown));
        EXPECT_LE(c.md.size() - shown.size(), md_render::kMarkdownChars + 1);
        // The cut may fall before the bound, but not by more than half of it, or too much of an
        // answer would lose its formatting.
        EXPECT_GE(c.md.size() - shown.size(), md_render::kMarkdownChars / 2);
        EXPECT_FALSE(shown.at(0).isLowSurrogate()) << "a character is never split";
    }
    // Right at the bound everything is rendered.
    const QString whole = many("$$y$$\n", md_render::kMarkdownChars / 6) + many("a", md_render::kMarkdownChars % 6);
    // Each formula line is 6 characters, and the remainder of the division is filled up with "a".
    // The test means something only if the sum hits the bound exactly, so this is checked first.
    ASSERT_EQ(whole.size(), md_render::kMarkdownChars);
    const std::string html = body(whole);
    EXPECT_EQ(html.find(PLAIN), std::string::npos);
    // One block per 6 characters: a formula lost or left as text near the end would lower the
    // count.
    EXPECT_EQ(q(html.c_str()).count(q(D("y").c_str())), md_render::kMarkdownChars / 6);
}

TEST(LatexToHtml, Commands) {
    const std::string OVER = "<span style=\"text-decoration:overline\">";
    // Without braces an argument is one character or command, so x^10 raises only the 1. A group
    // runs to its matching brace or, failing that, to the end of the input; a missing argument is
    // empty. An unclosed index as in "\sqrt[3" is not an index: the root takes "[" as its argument
    // and the 3 follows as text. Unknown commands leave their name, while \hspace, \label and \tag
    // vanish along with their arguments.
    const Case cases[] = {
        {"x^10", "x<sup>" + F("1") + "</sup>0"},
        {"x^{10}", "x<sup>" + F("10") + "</sup>"},
        {"a_{i}^2", "a<sub>" + F("i") + "</sub><sup>" + F("2") + "</sup>"},
        {"x^ \\alpha", "x<sup>" + F("α") + "</sup>"},
        {"x^\\,", "x<sup>" + F("\xe2\x80\x89") + "</sup>"},
        {"x^", "x<sup>" + F("") + "</sup>"},
        {"x^{a", "x<sup>" + F("a") + "</sup>"},
        {"x^{a{b}c}d", "x<sup>" + F("a{b}c") + "</sup>d"},
        {"x^𝑥", "x<sup>" + F("𝑥") + "</sup>"},
        {"\\sqrt[3]{x}", "<sup style=\"font-size:75%\">" + F("3") + "</sup>√" + OVER + F("x") + "</span>"},
        {"\\sqrt {x+1}", "√" + OVER + F("x+1") + "</span>"},
        {"\\sqrt[3", "√" + OVER + F("[") + "</span>3"},
        {"\\sqrt[3]{x}\\sqrt[4]y", "<sup style=\"font-size:75%\">" + F("3") + "</sup>√" + OVER + F("x") +
                                    "</span><sup style=\"font-size:75%\">" + F("4") + "</sup>√" + OVER + F("y") + "</span>"},
        {"\\vec{v}", F("v") + "&#8407;"},
        {"\\overline{AB}", OVER + F("AB") + "</span>"},
        {"\\mathbf{v}\\textit{w}", "<b>" + F("v") + "</b><i>" + F("w") + "</i>"},
        {"\\text{a<b}", "a&lt;b"},
        {"\\text{ $x^2$ }", " $x^2$ "},
        {"\\operatorname{sgn}x", "sgnx"},
        {"\\foo", "foo"},
        {"\\alpha+\\beta\\le\\Omega", "α+β≤Ω"},
        {"\\sin x \\cdot \\infty", "sin x · ∞"},
        {"\\left( x \\right)", "( x )"},
        {"a \\\\ b", "a <br> b"},
        {"a & b~c", "a   b\xc2\xa0" "c"},
        {"\\{ \\} \\% \\$ \\# \\_ \\&", "{ } % $ # _ &amp;"},
        {"a\\,b\\;c\\:d\\!e\\ f", "a\xe2\x80\x89" "b\xe2\x80\x89" "c\xe2\x80\x89" "de f"},
        {"\\quad\\qquad", "\xe2\x80\x83\xe2\x80\x83\xe2\x80\x83"},
        {"\\< \\|", "&lt; |"},
        {"\\begin{matrix} a & b \\\\ c & d \\end{matrix}", " a   b <br> c   d "},
        {"\\hspace{1em}x\\label{e}\\tag{1}", "x"},
        {"\\item a", "•  a"},
        {"{a}", "{a}"},
        {"a\\", "a"},
        {"<>\"'", "&lt;&gt;&quot;&#x27;"},
        // Fractions without a picture (no GUI here): numerator/denominator.
        {"\\frac{1}{2}", "<span style=\"white-space:nowrap\">" + F("1") + "/" + F("2") + "</span>"},
        {"\\dfrac12", "<span style=\"white-space:nowrap\">" + F("1") + "/" + F("2") + "</span>"},
        {"\\tfrac{a}", "<span style=\"white-space:nowrap\">" + F("a") + "/" + F("") + "</span>"},
        // An escaped brace does not close a group.
        {"\\frac{\\}}{2}", "<span style=\"white-space:nowrap\">" + F("}") + "/" + F("2") + "</span>"},
    };
    for (const auto& c : cases) EXPECT_EQ(s(md_render::latex_to_html(q(c.md))), F(c.html)) << c.md;
}

TEST(LatexToHtml, DisplayIsACentredBlock) {
    // The second argument asks for display form, which replaces the F() span instead of adding to
    // it. Blanks around the formula are trimmed.
    EXPECT_EQ(s(md_render::latex_to_html(q("  x  "), true)), D("x"));
}

TEST(LatexToHtml, DeepNestingDoesNotExhaustTheStack) {
    QString deep;
    // 100 000 groups are opened and none is closed, so a parser that called itself for each level
    // without a limit would run out of stack. Coming back from the call at all is the main check
    // here.
    for (int i = 0; i < 100000; ++i) deep += q("x^{");
    const QString html = md_render::latex_to_html(deep);
    // F() ends with "</span>", which is 7 characters. Chopping them off leaves the opening span
    // and "x<sup>", the part that is known whatever happens further in.
    EXPECT_TRUE(html.startsWith(QString::fromStdString(F("x<sup>")).chopped(7)));
    EXPECT_TRUE(html.endsWith(q("</span>")));
}

TEST(CleanText, DropsNoiseKeepsContent) {
    struct C {
        const char* in;
        const char* out;
    };
    // Lines are judged one at a time and a noise line goes as a whole, leaving no blank line in
    // its place. In the counts after a noise word the colon is a character too: 答案 plus "：一二三四五"
    // is 6 and goes, one more and the line stays. Trimming works on the whole text, so the first
    // line loses its indentation while the tab before "b" stays.
    const C cases[] = {
        {"12:30\n题目内容", "题目内容"},
        {"第3题\n题目", "题目"},
        {"第 12 题 单选\n题目", "题目"},
        {"电量 85%\n4G\n下一题\n共 20 题\n题目", "题目"},
        {"● 12:30 ●\n题目", "● 12:30 ●\n题目"},  // ● is not among the noise characters
        {"(1) 2.5%\n题目", "题目"},
        // 13 characters or more stay even when they start with a noise word.
        {"答案：这是一个很长的答案内容", "答案：这是一个很长的答案内容"},
        {"答案：一二三四五六", "答案：一二三四五六"},  // word + 7 more characters
        {"答案：一二三四五", ""},                      // word + 6
        {"WiFi", ""},
        {"1", ""},
        // Blank runs fold, leading and trailing blanks vanish, indentation stays.
        {"\n\n  a  \n\n\n\tb\t\n\n", "a\n\n\tb"},
        {"a\r\n\r\nb\r", "a\n\nb"},
        {"a\n\xe3\x80\x80\nb", "a\n\nb"},
        {"a\n12:30\n\nb", "a\n\nb"},
        {"", ""},
        {"\n \n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(s(md_render::clean_text(q(c.in))), c.out) << c.in;
}

TEST(CleanText, NoiseMatchesLikePythonRe) {
    // Expected values computed with Python's re on the same pattern: Unicode
    // digits and white space, at most 6 characters after a noise word.
    struct C {
        const char* in;
        const char* out;
    };
    // A digit need not be ASCII, but 十 is a numeral and not a digit, so 第十题 stays where 第 3 题
    // goes. The no-break space after WiFi counts as white space. The two 拍照搜题 rows sit on either
    // side of the limit, with 6 and 7 characters after the word.
    const C cases[] = {
        {"\t第 3 题\n  题目", "题目"},
        {"倒计时 05:00\n题目", "题目"},
        {"共20题，每题5分\n题目", "题目"},
        {"—— 12 ——\n题目", "题目"},
        {"第3题第3题第3题第3\n题目", "第3题第3题第3题第3\n题目"},
        {"\xd9\xa1\xd9\xa2:\xd9\xa3\xd9\xa0\n题目", "题目"},  // Arabic-Indic digits
        {"WiFi\xc2\xa0满格\n题目", "题目"},
        {"a\n\x1c\nb", "a\n\nb"},  // U+001C is white space in Python
        {"题目 1+1=?", "题目 1+1=?"},
        {"拍照搜题一二三四五六\n题目", "题目"},
        {"拍照搜题一二三四五六七\n题目", "拍照搜题一二三四五六七\n题目"},
        {"ocr 结果\n题目", "ocr 结果\n题目"},  // the words are case-sensitive
        {"第十题\n题目", "第十题\n题目"},
    };
    for (const auto& c : cases) EXPECT_EQ(s(md_render::clean_text(q(c.in))), c.out) << c.in;
}

TEST(CleanText, MaxLinesKeepsTheFirstLines) {
    const QString in = q("12:30\na\n\nb\nc");
    EXPECT_EQ(s(md_render::clean_text(in)), "a\n\nb\nc");
    // The noise line is dropped before counting, so the lines are "a", a blank, "b" and "c". Two
    // of them are "a" and the blank, and the result is not trimmed again after the cut, hence the
    // newline at the end.
    EXPECT_EQ(s(md_render::clean_text(in, 2)), "a\n");
    EXPECT_EQ(s(md_render::clean_text(in, 3)), "a\n\nb");
    // A limit above the number of lines changes nothing.
    EXPECT_EQ(s(md_render::clean_text(in, 10)), "a\n\nb\nc");
    // Zero means no lines at all, not "no limit"; leaving the argument out is what keeps
    // everything here.
    EXPECT_EQ(s(md_render::clean_text(in, 0)), "");
}
