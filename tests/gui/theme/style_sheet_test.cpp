/*
 * Tests the style sheet built from the light and dark themes in two ways. The first group splits
 * the sheet's text into rules and checks that values are filled in and that the tint rules come
 * late enough to win. The second sets the sheet on a StyledWindow, shows it and compares grabbed
 * pixels, fonts or palettes with the theme's colours. A window has to be shown before it is
 * measured, because styling and layout are settled only then. Fields with hints also need
 * watch_empty_fields installed on the application.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QVBoxLayout>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "theme/placeholder_hint.h"
#include "theme/theme.h"

using theme::Theme;

namespace {

// Both parts have their whitespace collapsed, so a selector can be compared as a plain string
// however the sheet breaks its lines.
struct Rule {
    QString selector;
    QString body;
};

// The sheet as its rules, in order.
std::vector<Rule> rules_of(const QString& qss) {
    std::vector<Rule> out;
    // Takes a run without braces, then a flat block: "QLabel { color: red; }" gives "QLabel" and
    // "color: red;". A comment ahead of a rule would end up in its selector.
    static const QRegularExpression rule(R"(([^{}]+)\{([^{}]*)\})");
    auto it = rule.globalMatch(qss);
    while (it.hasNext()) {
        const auto m = it.next();
        out.push_back({m.captured(1).simplified(), m.captured(2).simplified()});
    }
    return out;
}

// The parameter picks the theme: false is light, true is dark.
class StyleSheetRules : public ::testing::TestWithParam<bool> {
protected:
    const Theme& t() const { return GetParam() ? theme::DARK : theme::LIGHT; }
};

}  // namespace

TEST_P(StyleSheetRules, EveryRoleColourIsFilledIn) {
    const QString qss = theme::build_qss(t());
    // Finds a colon followed by a semicolon with at most whitespace between them, as an empty
    // colour would leave in "color: ;".
    EXPECT_FALSE(qss.contains(QRegularExpression(R"(:\s*;)"))) << "a declaration without a value";
    for (const auto& r : rules_of(qss)) EXPECT_FALSE(r.body.isEmpty()) << r.selector.toStdString();
}

// The checked item's tint must beat the default bar: the keyed rules come
// after the plain checked rule.
TEST_P(StyleSheetRules, NavigationTintsFollowTheCheckedRule) {
    const auto rules = rules_of(theme::build_qss(t()));
    // Gives the position of the first rule whose selector matches exactly, or -1 when there is
    // none.
    auto index = [&](const QString& sel) {
        for (size_t i = 0; i < rules.size(); ++i)
            if (rules[i].selector == sel) return static_cast<int>(i);
        return -1;
    };
    const int checked = index("QPushButton#navItem:checked");
    // Without this, a missing plain rule would give -1, and every tint rule found would pass as
    // coming later.
    ASSERT_GE(checked, 0);
    for (const auto& [key, colour] : theme::NAV_TINT)
        EXPECT_GT(index(QStringLiteral("QPushButton#navItem[key=\"%1\"]:checked").arg(key)), checked) << key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothThemes, StyleSheetRules, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

// ---- the sheet applied to real widgets ------------------------------------

namespace {

// A Qt message handler is a plain function with no room for context, so the list and the previous
// handler are kept in globals.
QtMessageHandler g_previous = nullptr;
QStringList* g_warnings = nullptr;

// Gathers warnings while a list is set, and passes each message on so that the usual output is
// kept.
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (g_warnings && type == QtWarningMsg) g_warnings->append(msg);
    if (g_previous) g_previous(type, ctx, msg);
}

// A main-window-like frame with the sheet set on it, as the program does.
struct StyledWindow {
    // The sheet sits on the window, so widgets added later take their style from it.
    explicit StyledWindow(const Theme& t) {
        win.setObjectName("mainWin");
        win.setStyleSheet(theme::build_qss(t));
        win.resize(400, 500);
        layout = new QVBoxLayout(&win);
    }
    // The layout gives the widget to the window, which deletes it. Callers may therefore pass a
    // fresh new and keep only a plain pointer. The name is set first, as the sheet's # selectors
    // match on it.
    template <class W>
    W* add(W* w, const char* name = nullptr) {
        if (name) w->setObjectName(name);
        layout->addWidget(w);
        return w;
    }
    // Showing the window applies the sheet and runs the layout, so child positions are valid only
    // after this call.
    QImage shot() {
        win.show();
        return win.grab().toImage();
    }
    QWidget win;
    QVBoxLayout* layout = nullptr;
};

// The point is in the widget's own coordinates, and the image must be a grab of the widget's whole
// window, or the mapped point is wrong.
QColor at(const QImage& img, const QWidget* w, QPoint p) { return img.pixelColor(w->mapTo(w->window(), p)); }

}  // namespace

TEST(StyleSheetApplied, QtParsesTheWholeSheet) {
    QStringList warnings;
    // Set before the handler goes in, so that no warning is missed.
    g_warnings = &warnings;
    g_previous = qInstallMessageHandler(collect);
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        StyledWindow w(*t);
        w.add(new QPushButton("x"), "navItem");
        w.add(new QLabel("x"), "pageTitle");
        w.add(new QComboBox);
        w.shot();
    }
    // The handler is put back and the pointer cleared before the checks, since the list is local
    // to this test.
    qInstallMessageHandler(g_previous);
    g_warnings = nullptr;
    // Qt's complaint about a sheet it cannot parse contains the word stylesheet; unrelated
    // warnings are let through.
    for (const QString& m : warnings) EXPECT_FALSE(m.contains("style", Qt::CaseInsensitive)) << m.toStdString();
}

TEST(StyleSheetApplied, BackgroundsComeFromTheTheme) {
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        StyledWindow w(*t);
        auto* card = w.add(new QFrame, "card");
        card->setMinimumHeight(60);
        auto* log = w.add(new QPlainTextEdit);
        QImage img = w.shot();
        // Near the bottom left corner, in the layout's margin, where no child covers the window.
        EXPECT_EQ(img.pixelColor(2, img.height() - 2), QColor(t->at("window")));
        EXPECT_EQ(at(img, card, card->rect().center()), QColor(t->at("card")));
        // A text edit paints its field on the viewport, so the point is mapped from there.
        EXPECT_EQ(at(img, log->viewport(), log->viewport()->rect().center()), QColor(t->at("log")));
    }
}

TEST(StyleSheetApplied, CheckedNavigationItemShowsItsKeysBar) {
    StyledWindow w(theme::LIGHT);
    struct Item {
        const char* key;
        const char* bar;
    };
    // An item with no tint keeps the default bar.
    const Item items[] = {{"bank", "#F59F00"}, {"about", "#E64980"}, {"other", "#0A84FF"}};
    std::vector<QPushButton*> buttons;
    for (const auto& it : items) {
        auto* b = w.add(new QPushButton("题库"), "navItem");
        b->setProperty("key", it.key);
        b->setCheckable(true);
        b->setChecked(true);
        b->setMinimumHeight(30);
        buttons.push_back(b);
    }
    // Has a tinted key but is not checked, so it must show the window colour where the others have
    // their bar.
    auto* unchecked = w.add(new QPushButton("题库"), "navItem");
    unchecked->setProperty("key", "bank");
    unchecked->setCheckable(true);
    unchecked->setMinimumHeight(30);
    QImage img = w.shot();
    for (size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(items[i].key);
        // One pixel in from the left edge, at half height, falls on the bar.
        EXPECT_EQ(at(img, buttons[i], QPoint(1, buttons[i]->height() / 2)), QColor(items[i].bar));
    }
    EXPECT_EQ(at(img, unchecked, QPoint(1, unchecked->height() / 2)), QColor(theme::LIGHT.at("window")));
}

TEST(StyleSheetApplied, UnlistedObjectNameLooksLikeAPlainButton) {
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        StyledWindow w(*t);
        auto* plain = w.add(new QPushButton("停止"));
        auto* danger = w.add(new QPushButton("停止"), "danger");
        auto* primary = w.add(new QPushButton("停止"), "primary");
        QImage img = w.shot();
        // Cuts a button's own pixels out of the shot. All three carry the same text, so a
        // difference can only come from styling.
        auto part = [&](QWidget* b) { return img.copy(QRect(b->mapTo(&w.win, QPoint(0, 0)), b->size())); };
        EXPECT_EQ(part(plain), part(danger));
        EXPECT_NE(part(plain), part(primary));
        // A quarter of the height below the centre, to miss the text.
        EXPECT_EQ(at(img, plain, plain->rect().center() + QPoint(0, plain->height() / 4)), QColor(t->at("btn")));
    }
}

TEST(StyleSheetApplied, TextSizesFollowTheirRules) {
    StyledWindow w(theme::DARK);
    auto* title = w.add(new QLabel("答题"), "pageTitle");
    auto* sub = w.add(new QLabel("说明"), "sub");
    auto* plain = w.add(new QLabel("正文"));
    auto* nav_sub = w.add(new QPushButton("组卷"), "navSub");
    // The image is not used; the call is needed because fonts and palettes take the sheet's values
    // only once the widgets are styled.
    w.shot();
    EXPECT_EQ(title->font().pixelSize(), 24);
    EXPECT_GT(title->font().weight(), QFont::Normal);
    EXPECT_EQ(sub->font().pixelSize(), 12);
    EXPECT_EQ(plain->font().pixelSize(), 13);
    // 12.5 px: Qt takes fractional pixel sizes, rounded.
    EXPECT_LE(nav_sub->font().pixelSize(), 13);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), QColor("#FFFFFF"));
    EXPECT_EQ(sub->palette().color(QPalette::WindowText), QColor("#C5C5C5"));
    // Chinese text gets a font that has it.
    EXPECT_TRUE(QFontMetrics(plain->font()).inFont(QChar(0x6B63)));
}

// A dialog parented to a page shows the theme's text on the theme's
// background, not white text on the platform's light grey.
TEST(StyleSheetApplied, DialogsGetTheThemesBackground) {
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        StyledWindow w(*t);
        // The dialog's parent is this page rather than the window that carries the sheet, so the
        // style has to come down through it.
        auto* page = w.add(new QWidget);
        w.shot();
        // Declared after the window, so it is destroyed first. The other way round, the page would
        // delete a dialog that lives on the stack.
        QDialog dialog(page);
        dialog.resize(200, 100);
        dialog.show();
        const QImage img = dialog.grab().toImage();
        EXPECT_EQ(img.pixelColor(100, 50), QColor(t->at("window")));
    }
}

namespace {

// The darkest (light theme) or brightest (dark theme) text pixel of a field:
// how strongly its text stands out from the field.
int text_strength(const QImage& img, const QWidget* field, bool light) {
    // Starts at the far end of the scale, so the first pixel replaces it: 255 when looking for the
    // darkest, 0 for the brightest.
    int strongest = light ? 255 : 0;
    const QRect r(field->mapTo(field->window(), QPoint(0, 0)), field->size());
    // Four pixels are left out on each side, or the field's border could count as text.
    for (int y = r.top() + 4; y < r.bottom() - 4; ++y)
        for (int x = r.left() + 4; x < r.right() - 4; ++x) {
            const int g = qGray(img.pixel(x, y));
            strongest = light ? std::min(strongest, g) : std::max(strongest, g);
        }
    return strongest;
}

}  // namespace

TEST(StyleSheetApplied, HintTextIsDimmerThanTypedTextAndTypingRestoresTheColour) {
    theme::watch_empty_fields(qApp);
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        SCOPED_TRACE(t == &theme::LIGHT ? "light" : "dark");
        const bool light = t == &theme::LIGHT;
        StyledWindow w(*t);
        auto* hinted = w.add(new QLineEdit);
        hinted->setPlaceholderText("sk-xxxxxxxxxxxx");
        // The same characters as the hint, so glyph shapes and smoothing are alike and only the
        // colour can differ.
        auto* typed = w.add(new QLineEdit("sk-xxxxxxxxxxxx"));
        QImage img = w.shot();
        const int hint = text_strength(img, hinted, light), text = text_strength(img, typed, light);
        EXPECT_GT(std::abs(hint - text), 40) << "hint " << hint << " text " << text;

        // Typed into, the empty field takes the normal text colour.
        hinted->setText("sk-xxxxxxxxxxxx");
        img = w.win.grab().toImage();
        // Equal text in the equal colour must give exactly the same value, so no tolerance is
        // needed.
        EXPECT_EQ(text_strength(img, hinted, light), text_strength(img, typed, light));
        hinted->clear();
        img = w.win.grab().toImage();
        // Clearing must bring the hint colour back, not just the hint text.
        EXPECT_EQ(text_strength(img, hinted, light), hint);
    }
}

TEST(StyleSheetApplied, DropDownListsShowTheThemesCardAndText) {
    // The open list of a combo box lies on the theme's card, not on the
    // platform's white base (white text on white in the dark theme).
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        SCOPED_TRACE(t == &theme::LIGHT ? "light" : "dark");
        StyledWindow w(*t);
        auto* combo = w.add(new QComboBox);
        combo->addItems({"最小化到托盘", "直接退出程序"});
        w.shot();
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(view->isVisible());
        const QImage img = view->viewport()->grab().toImage();
        // Three pixels from the bottom right corner, clear of the short entries' text.
        EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 3), QColor(t->at("card")));
        // Nor is the open list framed in the platform's light panel.
        const QImage popup = view->parentWidget()->grab().toImage();
        // The list's parent is the popup's frame, and its corner pixel shows the border. Grey
        // levels are compared with some slack, as a border may differ a little from the card.
        const int edge = qGray(popup.pixel(0, 0)), card = qGray(QColor(t->at("card")).rgb());
        EXPECT_LT(std::abs(edge - card), 40) << "edge " << edge << " card " << card;
        combo->hidePopup();
    }
}

TEST(StyleSheetApplied, QtsOwnViewsTakeTheThemesFieldColour) {
    // The file dialog's list is a plain item view: in the dark theme it must
    // not keep a white base under white text.
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        SCOPED_TRACE(t == &theme::LIGHT ? "light" : "dark");
        StyledWindow w(*t);
        auto* view = w.add(new QTreeView);
        // Without a model there are no rows, so the centre of the viewport shows the bare base
        // colour.
        view->setMinimumHeight(80);
        QImage img = w.shot();
        EXPECT_EQ(at(img, view->viewport(), view->viewport()->rect().center()), QColor(t->at("input")));
    }
}

// Entries that wait for something (the online paper service) must read as
// unusable: their text clearly fainter than an enabled entry's, in both
// themes.
TEST(StyleSheetApplied, DisabledMenuEntriesAreDimmed) {
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        SCOPED_TRACE(t == &theme::LIGHT ? "light" : "dark");
        const bool light = t == &theme::LIGHT;
        StyledWindow w(*t);
        w.shot();
        QMenu menu(&w.win);
        QAction* enabled = menu.addAction("试卷后台…");
        // The same text as the enabled entry, so that only the dimming separates the two.
        QAction* disabled = menu.addAction("试卷后台…");
        disabled->setEnabled(false);
        // Unlike exec, popup returns at once, so the open menu can be grabbed on the next line.
        menu.popup(QPoint(0, 0));
        const QImage img = menu.grab().toImage();
        // Finds the strongest text pixel as text_strength does, but within one entry's rectangle.
        // The inset keeps the entry's edges out.
        auto strength = [&](QAction* a) {
            const QRect r = menu.actionGeometry(a).adjusted(4, 2, -4, -2);
            int strongest = light ? 255 : 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const int g = qGray(img.pixel(x, y));
                    strongest = light ? std::min(strongest, g) : std::max(strongest, g);
                }
            return strongest;
        };
        const int on = strength(enabled), off = strength(disabled);
        EXPECT_GT(std::abs(on - off), 60) << "enabled " << on << " disabled " << off;
        menu.hide();
    }
}

// Spin boxes (the colour dialog's among them) keep visible arrows, and a
// pressed toggle looks pressed.
TEST(StyleSheetApplied, SpinBoxArrowsAndPressedTogglesShow) {
    for (const Theme* t : {&theme::LIGHT, &theme::DARK}) {
        SCOPED_TRACE(t == &theme::LIGHT ? "light" : "dark");
        StyledWindow w(*t);
        auto* spin = w.add(new QSpinBox);
        spin->setRange(0, 255);
        // In the middle of the range, so a step is possible both ways and neither arrow is drawn
        // as disabled.
        spin->setValue(128);
        // Wide enough to keep the three digits out of the strip searched for arrows.
        spin->setMinimumWidth(120);
        auto* off = w.add(new QPushButton("显示"));
        auto* on = w.add(new QPushButton("显示"));
        for (QPushButton* b : {off, on}) b->setCheckable(true);
        on->setChecked(true);
        const QImage img = w.shot();

        const QColor field(t->at("input"));
        int ink = 0;
        // A strip 14 wide that stops 4 pixels short of the right edge and 3 short of top and
        // bottom, to avoid the border. In a box 120 wide it covers x = 102 to 115.
        const QRect arrows(spin->mapTo(&w.win, QPoint(spin->width() - 18, 3)), QSize(14, spin->height() - 6));
        for (int y = arrows.top(); y <= arrows.bottom(); ++y)
            for (int x = arrows.left(); x <= arrows.right(); ++x) {
                const QColor p = img.pixelColor(x, y);
                // The three channel differences are summed: 31 in each gives 93 and counts as ink,
                // 30 in each gives 90 and does not.
                if (std::abs(p.red() - field.red()) + std::abs(p.green() - field.green()) + std::abs(p.blue() - field.blue()) > 90)
                    ++ink;
            }
        EXPECT_GT(ink, 8) << "no arrow drawn beside the number";

        // Left of the centred text and inside the border, so the comparison sees only the button's
        // fill.
        const QPoint inside(6, off->height() / 2);
        EXPECT_NE(at(img, on, inside), at(img, off, inside)) << "checked and unchecked look alike";
    }
}
