/*
 * Pins the colours of the two theme tables and the palette that theme_colors builds from a table.
 * The table tests compare LIGHT, DARK and NAV_TINT with literal values, so a changed colour must
 * be changed here too. The palette tests first pass the tables as they are, then copies with only
 * the text role altered, which shows which colours follow the table and which depend on light or
 * dark.
 */
#include <gtest/gtest.h>

#include "theme/theme.h"

using theme::DARK;
using theme::LIGHT;

namespace {

struct RoleCase {
    const char* role;
    const char* light;
    const char* dark;
};

const RoleCase kRoles[] = {
    {"window", "#F3F3F3", "#202020"},
    {"card", "#FFFFFF", "#2B2B2B"},
    {"border", "#E5E5E5", "rgba(255,255,255,26)"},
    {"text", "#1B1B1B", "#FFFFFF"},
    {"muted", "#616161", "#C5C5C5"},
    {"hover", "rgba(0,0,0,14)", "rgba(255,255,255,14)"},
    {"sel", "rgba(0,0,0,22)", "rgba(255,255,255,24)"},
    {"input", "#FFFFFF", "#2D2D2D"},
    {"inputBorder", "#D6D6D6", "rgba(255,255,255,30)"},
    {"btn", "#FBFBFB", "#323232"},
    {"btnBorder", "#D6D6D6", "rgba(255,255,255,26)"},
    {"btnHover", "#F2F2F2", "#3A3A3A"},
    {"accent", "#0067C0", "#4CC2FF"},
    {"accentHover", "#1975C5", "#5FC9FF"},
    {"accentText", "#FFFFFF", "#00243D"},
    {"log", "#FAFAFA", "#262626"},
    {"sb", "#C6C6C6", "#5A5A5A"},
    {"sbHover", "#A8A8A8", "#6E6E6E"},
};

}  // namespace

TEST(ThemeTables, BothThemesHoldEveryRoleWithItsColour) {
    // Equal sizes plus a lookup of each listed role mean that neither table can hold an extra role
    // unnoticed. The ASSERTs also stop the test before at() would throw on a missing one.
    ASSERT_EQ(LIGHT.size(), std::size(kRoles));
    ASSERT_EQ(DARK.size(), std::size(kRoles));
    for (const auto& r : kRoles) {
        SCOPED_TRACE(r.role);
        ASSERT_TRUE(LIGHT.count(r.role));
        ASSERT_TRUE(DARK.count(r.role));
        EXPECT_EQ(LIGHT.at(r.role), r.light);
        EXPECT_EQ(DARK.at(r.role), r.dark);
    }
}

TEST(ThemeTables, NavigationTints) {
    const std::map<QString, QString> want = {
        {"home", "#0A84FF"}, {"online", "#7C5CFF"},   {"history", "#12B886"},
        {"bank", "#F59F00"}, {"settings", "#5C7CFA"}, {"about", "#E64980"},
    };
    EXPECT_EQ(theme::NAV_TINT, want);
}

TEST(ThemeColors, LightPaletteByDefaultAndForLight) {
    for (const theme::Palette& p : {theme::theme_colors(), theme::theme_colors(LIGHT)}) {
        EXPECT_EQ(p.text, "#1B1B1B");
        EXPECT_EQ(p.muted, "#616161");
        EXPECT_EQ(p.accent, "#0067C0");
        EXPECT_EQ(p.answer, "#1E7B34");
        EXPECT_EQ(p.warn, "#9A6700");
    }
}

TEST(ThemeColors, DarkPaletteForDark) {
    const theme::Palette p = theme::theme_colors(DARK);
    EXPECT_EQ(p.text, "#FFFFFF");
    EXPECT_EQ(p.muted, "#C5C5C5");
    // Not the table's own accent, which is #4CC2FF in DARK: a dark palette brings its own.
    EXPECT_EQ(p.accent, "#8fb6ff");
    EXPECT_EQ(p.answer, "#7ee787");
    EXPECT_EQ(p.warn, "#d29922");
}

// A theme counts as dark by its text colour alone, not by being DARK.
TEST(ThemeColors, DarknessComesFromTheTextRole) {
    // With dark text the accent is read from the table, hence DARK's #4CC2FF, while answer takes
    // the light value.
    theme::Theme light_text = DARK;
    light_text["text"] = "#1B1B1B";
    EXPECT_EQ(theme::theme_colors(light_text).accent, "#4CC2FF");
    EXPECT_EQ(theme::theme_colors(light_text).answer, "#1E7B34");

    theme::Theme white_text = LIGHT;
    white_text["text"] = "#FFFFFF";
    // White text switches the accent to #8fb6ff although LIGHT holds #0067C0; muted still comes
    // from the table.
    EXPECT_EQ(theme::theme_colors(white_text).accent, "#8fb6ff");
    EXPECT_EQ(theme::theme_colors(white_text).muted, "#616161");

    theme::Theme almost = DARK;
    almost["text"] = "#ffffff";  // exactly "#FFFFFF" only
    EXPECT_EQ(theme::theme_colors(almost).answer, "#1E7B34");
}
