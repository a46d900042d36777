#pragma once
// The program's two colour themes, the navigation tints, the colours pages
// write into their own HTML, and the application style sheet built from a
// theme.

#include <QString>

#include <map>

namespace theme {

// Colour role (window, card, border, text, ...) to a colour text that a Qt
// style sheet accepts. Both tables hold the same 18 roles. The main window
// keeps a pointer to one of the two; it is dark exactly when it is &DARK.
using Theme = std::map<QString, QString>;

extern const Theme LIGHT;
extern const Theme DARK;

// Page key (home, online, history, bank, settings, about) to the colour of
// its navigation icon and of the checked item's left bar.
extern const std::map<QString, QString> NAV_TINT;

// Colours pages use in their own rich text, so no page paints fixed white
// text on a light background.
struct Palette {
    QString text, muted, accent, answer, warn;
};

// The palette for `t`; a theme counts as dark when its text is "#FFFFFF".
Palette theme_colors(const Theme& t = LIGHT);

// The whole application style sheet for `t`, set once on the main window.
QString build_qss(const Theme& t);

}  // namespace theme
