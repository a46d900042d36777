#include "theme/theme.h"

#include "app/resource_path.h"

#include <QColor>
#include <QStringList>

namespace theme {

namespace {

// The Windows UI fonts first so the sheet reads the same everywhere; where
// they are missing, Noto Sans CJK SC carries both the Chinese and the Latin
// text.
const char* const kFontFamilies = R"("Segoe UI Variable Text", "Microsoft YaHei UI", "Noto Sans CJK SC", sans-serif)";

QString gradient(const char* from, const char* to) {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
        .arg(QLatin1String(from), QLatin1String(to));
}

}  // namespace

QString build_qss(const Theme& t) {
    // Unknown roles give an empty colour; the rule then falls back to Qt's.
    auto c = [&t](const char* name) {
        const auto it = t.find(QString::fromLatin1(name));
        return it == t.end() ? QString() : it->second;
    };
    QStringList r;
    auto rule = [&r](const QString& selector, const QString& body) { r << selector + " { " + body + " }"; };
    const bool dark = c("text").compare(QLatin1String("#FFFFFF"), Qt::CaseInsensitive) == 0;
    auto image = [dark](const char* stem) {
        return QString::fromStdString(app::resource_path(std::string(stem) + (dark ? "-dark.svg" : "-light.svg")));
    };
    // The theme's text colour at `alpha` (of 255): dimmed text that stays
    // the theme's hue.
    auto faded = [&c](int alpha) {
        const QColor text(c("text"));
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(text.red()).arg(text.green()).arg(text.blue()).arg(alpha);
    };

    rule("QWidget", QStringLiteral("font-family: %1; font-size: 13px; color: %2;")
                        .arg(QLatin1String(kFontFamilies), c("text")));
    rule("QWidget#mainWin", "background: " + c("window") + ";");
    // Dialogs take their text colour from the QWidget rule; without a
    // background of the theme, white text would sit on the platform's light
    // grey in the dark theme.
    rule("QDialog", "background: " + c("window") + ";");
    rule("QWidget#sidebar", "background: transparent;");
    rule("QLabel#verLabel", "font-size: 11px; color: " + c("muted") + "; padding: 6px 10px;");

    rule("QPushButton#navItem", "text-align: left; padding: 8px 10px; border: none; border-radius: 4px; "
                                "background: transparent; color: " + c("text") + "; font-size: 13px;");
    rule("QPushButton#navItem:hover", "background: " + c("hover") + ";");
    rule("QPushButton#navItem:checked", "background: " + c("sel") + "; font-weight: 600; "
                                        "border-left: 3px solid #0A84FF; padding-left: 7px;");
    for (const auto& [key, colour] : NAV_TINT)
        rule(QStringLiteral("QPushButton#navItem[key=\"%1\"]:checked").arg(key), "border-left-color: " + colour + ";");

    rule("QPushButton#navSub", "text-align: left; padding: 6px 10px 6px 30px; border: none; border-radius: 4px; "
                               "background: transparent; color: " + c("muted") + "; font-size: 12.5px;");
    rule("QPushButton#navSub:hover", "background: " + c("hover") + "; color: " + c("text") + ";");
    rule("QPushButton#navSub:checked", "background: " + c("sel") + "; color: #7C5CFF; font-weight: 600;");

    rule("QPushButton#stepBtn", "background: " + c("btn") + "; border: 1px solid " + c("btnBorder") +
                                    "; border-radius: 6px; padding: 0px; font-size: 15px; font-weight: 600;");
    rule("QPushButton#stepBtn:hover", "background: " + c("btnHover") + ";");

    rule("QLabel#pageTitle", "font-size: 24px; font-weight: 600; color: " + c("text") + ";");
    rule("QPushButton:focus", "outline: none;");

    rule("QListWidget#subNav", "background: transparent; border: none; padding: 0px;");
    rule("QListWidget#subNav::item", "padding: 8px 10px; border-radius: 4px; color: " + c("text") + ";");
    rule("QListWidget#subNav::item:hover", "background: " + c("hover") + ";");
    rule("QListWidget#subNav::item:selected", "background: rgba(92,124,250,0.16); color: #3D7EFF; font-weight: 600;");

    rule("QComboBox::drop-down", "border: none; width: 26px;");
    rule("QComboBox::down-arrow", "image: none; width: 0px; height: 0px;");
    rule("QComboBox QAbstractItemView", "background: " + c("card") + "; color: " + c("text") + "; border: 1px solid " +
                                            c("border") + "; border-radius: 6px; padding: 4px; outline: none; "
                                            "selection-background-color: " + c("sel") + "; selection-color: " +
                                            c("text") + ";");

    // An open list drops below its box as a plain list: the menu-like popup
    // would frame it in the platform's light panel (a white edge in the dark
    // theme) and ignore the cap on visible entries.
    rule("QComboBox", "combobox-popup: 0;");
    rule("QComboBox QAbstractItemView::item", "padding: 5px 8px; min-height: 20px; border-radius: 4px;");
    rule("QComboBox QAbstractItemView::item:selected", "background: " + c("sel") + "; color: " + c("text") + ";");
    rule("QFrame#card", "background: " + c("card") + "; border: 1px solid " + c("border") + "; border-radius: 8px;");
    rule("QLabel#sectionTitle", "font-size: 14px; font-weight: 600; color: " + c("text") + ";");
    rule("QLabel#sub", "font-size: 12px; color: " + c("muted") + ";");

    rule("QPushButton", "background: " + c("btn") + "; border: 1px solid " + c("btnBorder") +
                            "; border-radius: 4px; padding: 6px 14px; color: " + c("text") + ";");
    rule("QPushButton:hover", "background: " + c("btnHover") + ";");
    rule("QPushButton:disabled", "color: " + c("muted") + ";");
    // A toggle (the key field's "显示") shows that it is on.
    rule("QPushButton:checked", "background: " + c("sel") + "; border-color: " + c("accent") + "; color: " + c("accent") + ";");
    // Menu buttons say "▾" in their text; Qt's own arrow would be a second one.
    rule("QPushButton::menu-indicator", "image: none; width: 0;");
    rule("QPushButton#primary", "background: " + gradient("#3D7EFF", "#7C5CFF") + "; color: " + c("accentText") +
                                    "; border: none; font-weight: 600;");
    rule("QPushButton#primary:hover", "background: " + gradient("#5A92FF", "#9276FF") + ";");
    rule("QPushButton#updateBtn", "background: " + gradient("#FF9F0A", "#E64980") +
                                      "; color: white; border: none; font-weight: 600; padding: 5px 10px;");

    rule("QLineEdit, QComboBox, QSpinBox", "background: " + c("input") + "; color: " + c("text") +
                                               "; border: 1px solid " + c("inputBorder") +
                                               "; border-radius: 4px; padding: 5px 8px;");
    // The arrows of spin boxes (Qt draws none once the box has a border of
    // its own), the colour dialog's among them.
    rule("QSpinBox, QDoubleSpinBox", "padding-right: 20px;");
    rule("QSpinBox::up-button, QDoubleSpinBox::up-button",
         "subcontrol-origin: border; subcontrol-position: top right; width: 18px; border: none; background: transparent;");
    rule("QSpinBox::down-button, QDoubleSpinBox::down-button",
         "subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; border: none; background: transparent;");
    rule("QSpinBox::up-button:hover, QSpinBox::down-button:hover, QDoubleSpinBox::up-button:hover, "
         "QDoubleSpinBox::down-button:hover",
         "background: " + c("hover") + ";");
    rule("QSpinBox::up-arrow, QDoubleSpinBox::up-arrow", "image: url(" + image("arrow-up") + "); width: 10px; height: 10px;");
    rule("QSpinBox::down-arrow, QDoubleSpinBox::down-arrow",
         "image: url(" + image("arrow-down") + "); width: 10px; height: 10px;");
    rule("QSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off",
         "image: none;");
    // An empty field shows its hint text, dimmed (see placeholder_hint.h).
    const QColor hint(c("muted"));
    rule("QLineEdit[empty=\"true\"]",
         QStringLiteral("color: rgba(%1, %2, %3, 150);").arg(hint.red()).arg(hint.green()).arg(hint.blue()));
    rule("QPlainTextEdit", "background: " + c("log") + "; color: " + c("text") + "; border: 1px solid " + c("border") +
                               "; border-radius: 4px; padding: 6px; font-size: 12px;");
    rule("QTextBrowser", "background: " + c("input") + "; color: " + c("text") + "; border: 1px solid " + c("border") +
                             "; border-radius: 6px; padding: 10px; font-size: 13px;");
    // Qt's own views (the file dialog's list, combo pop-ups) would keep the
    // platform's white base under the theme's white text in the dark theme.
    rule("QAbstractItemView", "background: " + c("input") + "; color: " + c("text") +
                                  "; selection-background-color: rgba(10,132,255,0.14); selection-color: " +
                                  c("text") + ";");
    rule("QHeaderView::section", "background: " + c("card") + "; color: " + c("muted") +
                                     "; border: none; border-bottom: 1px solid " + c("border") + "; padding: 4px 6px;");
    rule("QListWidget", "background: " + c("input") + "; color: " + c("text") + "; border: 1px solid " + c("border") +
                            "; border-radius: 6px; padding: 4px;");
    rule("QListWidget::item", "padding: 7px 8px; border-radius: 4px;");
    // The platform's check boxes take their outline from the window colour
    // and all but vanish on the dark theme; ours are drawn in the theme's.
    const QString tick = image("tick-on-accent");
    rule("QCheckBox::indicator, QListWidget::indicator",
         "width: 14px; height: 14px; border: 1px solid " + c("muted") + "; border-radius: 3px; background: " +
             c("input") + ";");
    rule("QCheckBox::indicator:checked, QListWidget::indicator:checked",
         "background: " + c("accent") + "; border-color: " + c("accent") + "; image: url(" + tick + ");");
    rule("QCheckBox::indicator:disabled, QListWidget::indicator:disabled", "border-color: " + c("border") + ";");
    rule("QListWidget::item:selected", "background: rgba(10,132,255,0.14); color: " + c("text") + ";");
    rule("QCheckBox", "color: " + c("text") + ";");

    rule("QScrollBar:vertical", "background: transparent; width: 10px; margin: 0px;");
    rule("QScrollBar:horizontal", "background: transparent; height: 10px; margin: 0px;");
    rule("QScrollBar::handle:vertical", "background: " + c("sb") + "; border-radius: 4px; margin: 2px; min-height: 30px;");
    rule("QScrollBar::handle:horizontal", "background: " + c("sb") + "; border-radius: 4px; margin: 2px; min-width: 30px;");
    rule("QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover", "background: " + c("sbHover") + ";");
    rule("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
         "height: 0px; background: transparent; border: none;");
    rule("QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal",
         "width: 0px; background: transparent; border: none;");
    rule("QScrollBar::add-page, QScrollBar::sub-page", "background: transparent;");

    // Menus (tray, export, paper) on the theme's card; an entry that cannot
    // be used yet reads as such.
    rule("QMenu", "background: " + c("card") + "; color: " + c("text") + "; border: 1px solid " + c("border") +
                      "; border-radius: 6px; padding: 4px;");
    rule("QMenu::item", "padding: 6px 22px 6px 12px; border-radius: 4px; background: transparent; color: " +
                            c("text") + ";");
    rule("QMenu::item:selected", "background: " + c("sel") + ";");
    rule("QMenu::item:disabled", "color: " + faded(dark ? 90 : 100) + "; background: transparent;");
    rule("QMenu::separator", "height: 1px; background: " + c("border") + "; margin: 4px 8px;");

    rule("QSplitter#listSplitter::handle", "background: transparent;");
    rule("QSplitter#listSplitter::handle:hover", "background: " + c("hover") + "; border-radius: 3px;");

    rule("QScrollArea#pageScroll", "background: transparent; border: none;");
    rule("QScrollArea#pageScroll > QWidget, QScrollArea#pageScroll > QWidget > QWidget", "background: transparent;");

    return r.join('\n') + '\n';
}

}  // namespace theme
