/*
 * Holds the fixed colour tables and derives the smaller palette for page HTML from one of them.
 * theme_colors reads the table by role name, and the text role alone decides whether the light or
 * dark answer colours are used. The tables are built during static initialisation, so no static
 * object in another source file may count on them being filled yet.
 */
#include "theme/theme.h"

namespace theme {

const Theme LIGHT = {
    {"window", "#F3F3F3"},
    {"card", "#FFFFFF"},
    {"border", "#E5E5E5"},
    {"text", "#1B1B1B"},
    {"muted", "#616161"},
    {"hover", "rgba(0,0,0,14)"},
    {"sel", "rgba(0,0,0,22)"},
    {"input", "#FFFFFF"},
    {"inputBorder", "#D6D6D6"},
    {"btn", "#FBFBFB"},
    {"btnBorder", "#D6D6D6"},
    {"btnHover", "#F2F2F2"},
    {"accent", "#0067C0"},
    {"accentHover", "#1975C5"},
    {"accentText", "#FFFFFF"},
    {"log", "#FAFAFA"},
    {"sb", "#C6C6C6"},
    {"sbHover", "#A8A8A8"},
};

const Theme DARK = {
    {"window", "#202020"},
    {"card", "#2B2B2B"},
    {"border", "rgba(255,255,255,26)"},
    {"text", "#FFFFFF"},
    {"muted", "#C5C5C5"},
    {"hover", "rgba(255,255,255,14)"},
    {"sel", "rgba(255,255,255,24)"},
    {"input", "#2D2D2D"},
    {"inputBorder", "rgba(255,255,255,30)"},
    {"btn", "#323232"},
    {"btnBorder", "rgba(255,255,255,26)"},
    {"btnHover", "#3A3A3A"},
    {"accent", "#4CC2FF"},
    {"accentHover", "#5FC9FF"},
    {"accentText", "#00243D"},
    {"log", "#262626"},
    {"sb", "#5A5A5A"},
    {"sbHover", "#6E6E6E"},
};

const std::map<QString, QString> NAV_TINT = {
    {"home", "#0A84FF"},    {"online", "#7C5CFF"},   {"history", "#12B886"},
    {"bank", "#F59F00"},    {"settings", "#5C7CFA"}, {"about", "#E64980"},
};

namespace {
// A role missing from the table gives an empty string instead of an exception.
QString role(const Theme& t, const char* name) {
    const auto it = t.find(QString::fromLatin1(name));
    return it == t.end() ? QString() : it->second;
}
}  // namespace

Palette theme_colors(const Theme& t) {
    // Compared as text, with case: writing DARK's entry as "#ffffff" would select the light
    // palette.
    const bool dark = role(t, "text") == QLatin1String("#FFFFFF");
    Palette p;
    p.text = role(t, "text");
    p.muted = role(t, "muted");
    if (dark) {
        p.accent = "#8fb6ff";
        p.answer = "#7ee787";
        p.warn = "#d29922";
    } else {
        // Only the light accent follows the table (LIGHT gives "#0067C0"); the dark one is the
        // fixed value above, not DARK's accent.
        p.accent = role(t, "accent");
        p.answer = "#1E7B34";
        p.warn = "#9A6700";
    }
    return p;
}

}  // namespace theme
