/*
 * Renders a formula by recursive descent over its code points. render strips and wraps the source,
 * walk goes through it once from left to right, and read_group cuts out an argument, which nested
 * hands back to render one level deeper. The context is copied at each level, so depth and the
 * fraction flag apply only inward, while the picture budget sits behind a pointer and is shared by
 * the whole formula. HTML is built directly: source characters are escaped as they are appended,
 * and symbol table values go in unchanged.
 */
#include "md_render/latex.h"

#include <QHash>

#include <string>

#include "md_render/fraction_image.h"
#include "md_render/html_text.h"
#include "md_render/md_render.h"
#include "unicode/unicode.h"

namespace md_render::detail {

namespace {

using U32 = std::u32string;

// The outermost formula has depth 0, so levels 0 to 40 are parsed and level 41 is printed as
// escaped source. This bounds the recursion of render, walk and nested.
constexpr int MAX_DEPTH = 40;

const QString& inline_open() {
    static const QString s = QStringLiteral("<span style=\"font-family:Cambria Math,DejaVu Sans,sans-serif\">");
    return s;
}
const QString& display_open() {
    static const QString s =
        QStringLiteral("<div style=\"margin:8px 0;padding:8px 12px;text-align:center;background:#161b22;border-radius:6px\">");
    return s;
}

// Commands and escaped characters with a fixed output (already HTML).
const QHash<QString, QString>& symbols() {
    // Built on first use and only read afterwards. walk appends the values without escaping, so a
    // new entry holding &, < or > must be written as a character reference. An entry with an empty
    // value swallows its command, whereas a command without an entry prints its name.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const char* pairs[][2] = {
            // Greek
            {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ε"},
            {"varepsilon", "ε"}, {"zeta", "ζ"}, {"eta", "η"}, {"theta", "θ"}, {"vartheta", "ϑ"},
            {"iota", "ι"}, {"kappa", "κ"}, {"lambda", "λ"}, {"mu", "μ"}, {"nu", "ν"}, {"xi", "ξ"},
            {"pi", "π"}, {"rho", "ρ"}, {"sigma", "σ"}, {"tau", "τ"}, {"upsilon", "υ"}, {"phi", "φ"},
            {"varphi", "φ"}, {"chi", "χ"}, {"psi", "ψ"}, {"omega", "ω"},
            {"Gamma", "Γ"}, {"Delta", "Δ"}, {"Theta", "Θ"}, {"Lambda", "Λ"}, {"Xi", "Ξ"}, {"Pi", "Π"},
            {"Sigma", "Σ"}, {"Phi", "Φ"}, {"Psi", "Ψ"}, {"Omega", "Ω"},
            // operators
            {"times", "×"}, {"div", "÷"}, {"pm", "±"}, {"mp", "∓"}, {"cdot", "\u00B7"}, {"ast", "*"},
            {"star", "⋆"}, {"circ", "∘"}, {"bullet", "•"}, {"oplus", "⊕"}, {"otimes", "⊗"},
            // relations
            {"le", "≤"}, {"leq", "≤"}, {"ge", "≥"}, {"geq", "≥"}, {"ne", "≠"}, {"neq", "≠"},
            {"approx", "≈"}, {"equiv", "≡"}, {"sim", "∼"}, {"simeq", "≃"}, {"propto", "∝"},
            {"ll", "≪"}, {"gg", "≫"},
            // calculus
            {"infty", "∞"}, {"partial", "∂"}, {"nabla", "∇"}, {"sum", "∑"}, {"prod", "∏"},
            {"int", "∫"}, {"iint", "∬"}, {"oint", "∮"},
            // arrows
            {"rightarrow", "→"}, {"to", "→"}, {"leftarrow", "←"}, {"gets", "←"},
            {"leftrightarrow", "↔"}, {"Rightarrow", "⇒"}, {"implies", "⇒"}, {"Leftarrow", "⇐"},
            {"Leftrightarrow", "⇔"}, {"iff", "⇔"}, {"uparrow", "↑"}, {"downarrow", "↓"},
            // sets and logic
            {"in", "∈"}, {"notin", "∉"}, {"subset", "⊂"}, {"subseteq", "⊆"}, {"supset", "⊃"},
            {"cup", "∪"}, {"cap", "∩"}, {"emptyset", "∅"}, {"varnothing", "∅"}, {"forall", "∀"},
            {"exists", "∃"}, {"neg", "¬"}, {"land", "∧"}, {"lor", "∨"},
            // geometry
            {"angle", "∠"}, {"perp", "⊥"}, {"parallel", "∥"}, {"triangle", "△"}, {"degree", "°"},
            {"deg", "°"}, {"prime", "′"},
            // dots
            {"ldots", "…"}, {"cdots", "⋯"}, {"dots", "…"}, {"vdots", "⋮"}, {"ddots", "⋱"},
            // spacing
            {"quad", "\u2003"}, {"qquad", "\u2003\u2003"}, {" ", " "}, {",", "\u2009"}, {";", "\u2009"},
            {":", "\u2009"}, {"!", ""},
            // escaped characters ("&" stays a character reference, so it can
            // never start one)
            {"{", "{"}, {"}", "}"}, {"%", "%"}, {"$", "$"}, {"&", "&amp;"}, {"#", "#"}, {"_", "_"},
            // function names
            {"sin", "sin"}, {"cos", "cos"}, {"tan", "tan"}, {"cot", "cot"}, {"sec", "sec"},
            {"csc", "csc"}, {"log", "log"}, {"ln", "ln"}, {"lg", "lg"}, {"exp", "exp"}, {"lim", "lim"},
            {"max", "max"}, {"min", "min"}, {"sup", "sup"}, {"inf", "inf"}, {"det", "det"},
            {"arcsin", "arcsin"}, {"arccos", "arccos"}, {"arctan", "arctan"},
            // sizing and style: nothing
            {"left", ""}, {"right", ""}, {"big", ""}, {"Big", ""}, {"bigg", ""}, {"Bigg", ""},
            {"displaystyle", ""}, {"textstyle", ""}, {"limits", ""}, {"nolimits", ""},
        };
        for (const auto& p : pairs) t.insert(QString::fromUtf8(p[0]), QString::fromUtf8(p[1]));
        return t;
    }();
    return table;
}

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The range is half open, and from must not exceed the size of s, or substr throws. Callers pass
// at most i + 1 with i inside the text.
QString qs(const U32& s, std::size_t from, std::size_t to) {
    return unicode::to_qstring(std::u32string_view(s).substr(from, to - from));
}

void append_escaped(QString& out, char32_t c) {
    switch (c) {
    case '&': out += QLatin1String("&amp;"); return;
    case '<': out += QLatin1String("&lt;"); return;
    case '>': out += QLatin1String("&gt;"); return;
    case '"': out += QLatin1String("&quot;"); return;
    case '\'': out += QLatin1String("&#x27;"); return;
    default: break;
    }
    // Code points above 0xFFFF do not fit one QChar and are written as a surrogate pair.
    if (c > 0xFFFF) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

void skip_blanks(const U32& s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// One argument from position i: a braced group (nested braces counted, an
// escaped brace not), a command, or a single character.
QString read_group(const U32& s, std::size_t& i) {
    skip_blanks(s, i);
    const std::size_t n = s.size();
    // At the end of the text the argument is empty, so a formula that stops after "\frac{1}" still
    // renders, with an empty denominator.
    if (i >= n) return {};
    if (s[i] != '{') {
        // Without braces only one unit is taken: "^10" raises just the 1, and "^\alpha" takes the
        // whole command name. The backslash stays in the returned text because the nested walk
        // needs it to recognise the command.
        const std::size_t start = i;
        if (s[i] == '\\') {
            if (i + 1 >= n) {
                i = n;
                return {};
            }
            std::size_t j = i + 1;
            if (is_letter(s[j]))
                while (j < n && is_letter(s[j])) ++j;
            else
                ++j;
            i = j;
        } else {
            ++i;
        }
        return qs(s, start, i);
    }
    // For "{a{b}c}d" the depth runs 1, 2, 1, 0; the result is "a{b}c" and i ends on the d.
    int depth = 0;
    for (std::size_t j = i; j < n; ++j) {
        if (s[j] == '\\') {
            // Skips the character after a backslash, so "\{" and "\}" do not change the depth.
            ++j;
        } else if (s[j] == '{') {
            ++depth;
        } else if (s[j] == '}' && --depth == 0) {
            const QString arg = qs(s, i + 1, j);
            i = j + 1;
            return arg;
        }
    }
    // A group that is never closed runs to the end of the text, so i still moves forward and the
    // walk ends.
    const QString arg = qs(s, i + 1, n);
    i = n;
    return arg;
}

// Declared ahead because nested, walk and render call each other in a circle.
QString render(const QString& src, bool display, const LatexContext& ctx);

QString nested(const QString& src, const LatexContext& ctx, bool in_frac = false) {
    LatexContext inner = ctx;
    // Every recursive step must go through here: the depth added is what render checks against
    // MAX_DEPTH. The copied context keeps the same pictures_left pointer, so pictures used in an
    // argument count for the whole text.
    inner.depth = ctx.depth + 1;
    // Once set, the flag stays set for everything further inside, such as a root within a
    // numerator that holds a fraction of its own.
    inner.in_frac = ctx.in_frac || in_frac;
    return render(src, false, inner);
}

QString walk(const U32& s, const LatexContext& ctx) {
    QString out;
    const std::size_t n = s.size();
    std::size_t i = 0;
    // The next "]" for a root index. The walk only moves forward, so one
    // search serves every \sqrt[ up to it, and a text without one is
    // searched once, not once for each \sqrt[.
    std::size_t bracket = 0;
    // Tells "not searched yet" from a bracket found at position 0. A search that found nothing
    // leaves npos, which is kept for the rest of the walk.
    bool bracket_known = false;
    auto next_bracket = [&](std::size_t from) {
        if (!bracket_known || (bracket != U32::npos && bracket < from)) {
            bracket = s.find(U']', from);
            bracket_known = true;
        }
        return bracket;
    };
    while (i < n) {
        const char32_t c = s[i];
        if (c == '\\') {
            if (i + 1 >= n) break;  // a lone final backslash prints nothing
            const char32_t d = s[i + 1];
            // Tested before the general non-letter case, which would find no table entry for a
            // second backslash and print it.
            if (d == '\\') {
                out += QLatin1String("<br>");
                i += 2;
                continue;
            }
            // An escaped non-letter is always one character long. Those in the table give their
            // fixed output, the rest print themselves, escaped.
            if (!is_letter(d)) {
                i += 2;
                const auto it = symbols().constFind(unicode::to_qstring(std::u32string_view(&d, 1)));
                if (it != symbols().constEnd())
                    out += *it;
                else
                    append_escaped(out, d);
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && is_letter(s[j])) ++j;
            const QString name = qs(s, i + 1, j);
            i = j;

            if (name == QLatin1String("frac") || name == QLatin1String("dfrac") || name == QLatin1String("tfrac")) {
                // The two declarators are evaluated in order, so the numerator is read first and i
                // then stands at the denominator. As two arguments of one call their order would
                // not be guaranteed.
                const QString a = read_group(s, i), b = read_group(s, i);
                const QString num = nested(a, ctx, true), den = nested(b, ctx, true);
                std::optional<QString> img;
                // Only an outermost fraction may become a picture, and only while the budget
                // lasts. Without a picture the parts are joined by a slash, so "\frac{1}{2}" reads
                // 1/2.
                if (!ctx.in_frac && ctx.pictures_left && *ctx.pictures_left > 0) {
                    // Counted before the attempt, so a picture that cannot be made uses up budget
                    // too.
                    --*ctx.pictures_left;
                    img = frac_image(num, den, ctx.colour);
                }
                out += img ? *img
                           : QStringLiteral("<span style=\"white-space:nowrap\">") + num + '/' + den +
                                 QStringLiteral("</span>");
            } else if (name == QLatin1String("sqrt")) {
                skip_blanks(s, i);
                if (i < n && s[i] == '[') {
                    // The index ends at the first closing bracket, with no count of nested ones.
                    // "\sqrt[3]{x}" puts a small raised 3 before the root sign and draws the line
                    // over x.
                    const std::size_t close = next_bracket(i + 1);
                    if (close != U32::npos) {
                        out += QStringLiteral("<sup style=\"font-size:75%\">") + nested(qs(s, i + 1, close), ctx) +
                               QStringLiteral("</sup>");
                        i = close + 1;
                    }
                }
                const QString arg = read_group(s, i);
                out += QStringLiteral("√<span style=\"text-decoration:overline\">") + nested(arg, ctx) +
                       QStringLiteral("</span>");
            } else if (name == QLatin1String("text") || name == QLatin1String("mathrm") ||
                       name == QLatin1String("textrm") || name == QLatin1String("operatorname") ||
                       name == QLatin1String("mbox")) {
                // The argument is escaped but not walked, so in "\text{a_b}" the underscore is
                // printed and makes no subscript.
                out += escape(read_group(s, i));
            } else if (name == QLatin1String("mathbf") || name == QLatin1String("textbf") || name == QLatin1String("bm")) {
                out += QStringLiteral("<b>") + nested(read_group(s, i), ctx) + QStringLiteral("</b>");
            } else if (name == QLatin1String("mathit") || name == QLatin1String("textit") ||
                       name == QLatin1String("boldsymbol")) {
                out += QStringLiteral("<i>") + nested(read_group(s, i), ctx) + QStringLiteral("</i>");
            } else if (name == QLatin1String("overline")) {
                out += QStringLiteral("<span style=\"text-decoration:overline\">") + nested(read_group(s, i), ctx) +
                       QStringLiteral("</span>");
            } else if (name == QLatin1String("vec")) {
                // The reference is a combining arrow, which attaches to the character before it
                // and so has to follow the argument.
                out += nested(read_group(s, i), ctx) + QStringLiteral("&#8407;");
            } else if (name == QLatin1String("begin") || name == QLatin1String("end") ||
                       name == QLatin1String("hspace") || name == QLatin1String("vspace") ||
                       name == QLatin1String("phantom") || name == QLatin1String("hphantom") ||
                       name == QLatin1String("label") || name == QLatin1String("tag")) {
                // Reads the argument only to move i past it. What stands between "\begin{...}" and
                // "\end{...}" is still rendered by the walk.
                read_group(s, i);
            } else if (name == QLatin1String("item")) {
                out += QStringLiteral("• ");
            } else {
                const auto it = symbols().constFind(name);
                // Table values are HTML already; an unknown name is shown without its backslash.
                out += it != symbols().constEnd() ? *it : escape(name);
            }
        } else if (c == '^' || c == '_') {
            ++i;
            const char* tag = c == '^' ? "sup" : "sub";
            out += QStringLiteral("<") + QLatin1String(tag) + '>' + nested(read_group(s, i), ctx) +
                   QStringLiteral("</") + QLatin1String(tag) + '>';
        } else if (c == '&') {
            // A column separator becomes a space. Together with the line break for a double
            // backslash, "a&b\\c&d" shows as "a b" above "c d".
            out += ' ';
            ++i;
        } else if (c == '~') {
            out += QChar(0x00A0);
            ++i;
        } else {
            append_escaped(out, c);
            ++i;
        }
    }
    return out;
}

QString render(const QString& src, bool display, const LatexContext& ctx) {
    const QString body = unicode::strip(src);
    // Past the nesting bound the rest is shown as written.
    const QString html = ctx.depth > MAX_DEPTH ? escape(body) : walk(unicode::to_u32(body), ctx);
    // Nested renderings always take the inline span, so a block element appears only around the
    // outermost formula.
    return (display ? display_open() : inline_open()) + html + (display ? QStringLiteral("</div>") : QStringLiteral("</span>"));
}

}  // namespace

QString render_latex(const QString& src, bool display, const LatexContext& ctx) { return render(src, display, ctx); }

}  // namespace md_render::detail

namespace md_render {

QString latex_to_html(const QString& src, bool display) {
    // A formula rendered on its own gets a full budget. The context points at this local, which is
    // enough because rendering ends before the return.
    int pictures = kFractionPictures;
    detail::LatexContext ctx;
    ctx.colour = detail::current_fg();
    ctx.pictures_left = &pictures;
    return detail::render_latex(src, display, ctx);
}

}  // namespace md_render
