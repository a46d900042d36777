#pragma once
// Tinted icons named by the code points of the Windows icon font
// ("Segoe Fluent Icons"). Known code points are drawn from the Fluent System
// Icons SVGs shipped in icons/fluent/; any other character, or a missing
// file, is drawn as text in that font (with Qt's fallback when it is absent).

#include <QColor>
#include <QIcon>
#include <QString>

namespace theme {

// An icon `size` logical pixels wide showing `ch` in `color`, painted at
// twice that size so it stays sharp on 200 % displays.
QIcon glyph_icon(char32_t ch, const QColor& color, int size = 16);

// Same, looking for the SVG files in `icon_dir` instead of the shipped folder.
QIcon glyph_icon(char32_t ch, const QColor& color, int size, const QString& icon_dir);

// The file name (in icons/fluent/) drawn for a code point; empty when the
// code point is drawn as text.
QString glyph_file(char32_t ch);

// The shipped folder of the SVG files.
QString glyph_dir();

}  // namespace theme
