#pragma once
// Light Markdown with LaTeX formulas turned into an HTML fragment for Qt's
// rich-text widgets, and removal of the interface noise OCR picks up with a
// question. Pure text functions: they never throw and never fail; anything
// they cannot make sense of is shown as text.
//
// Fractions are drawn as small pictures (see fraction_image.h); without a
// QGuiApplication they are shown inline as "numerator/denominator".
// Callable from any thread.

#include <QString>

#include <optional>

namespace md_render {

// Text past this many UTF-16 units (cut at a line end where one is near) is
// shown as plain text, so no input costs more than this much Markdown work.
constexpr int kMarkdownChars = 100'000;
// Fractions past this many in one text (or one formula) are written inline.
constexpr int kFractionPictures = 64;

// The HTML fragment for Markdown text `md`: `color` is the text colour (and
// the colour fractions are drawn in), `accent` the heading colour,
// `font_size` the base size in pixels. Time and size grow linearly with the
// text.
QString to_html(const QString& md, const QString& color = QStringLiteral("#e6e9ef"),
                const QString& accent = QStringLiteral("#8fb6ff"), int font_size = 13);

// HTML for one formula: a centred block when `display`, else an inline span.
// Fractions are drawn in the colour of the last to_html call.
QString latex_to_html(const QString& src, bool display = false);

// `s` without noise lines (clock, battery, button words), blank runs folded
// into one line, trimmed; with `max_lines` (0 or more) only that many first
// lines.
QString clean_text(const QString& s, std::optional<int> max_lines = std::nullopt);

}  // namespace md_render
