#include "widgets/win_combo.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <exception>

WinCombo::WinCombo(QWidget* parent) : QComboBox(parent) {
    // Entries drawn by the style sheet's item rules (padding, selection);
    // the combo's own delegate ignores them.
    setItemDelegate(new QStyledItemDelegate(this));
    // Cut only when the screen is too narrow, then in the middle so that
    // both the title's start and the window's size stay.
    view()->setTextElideMode(Qt::ElideMiddle);
}

void WinCombo::showPopup() {
    if (refresh_cb) {
        // A failed refresh leaves the list as it is; the popup opens anyway.
        try {
            refresh_cb();
        } catch (...) {
        }
    }
    // Every entry carries its whole text as a tooltip, for when it is cut.
    for (int i = 0; i < count(); ++i)
        if (itemData(i, Qt::ToolTipRole).toString().isEmpty()) setItemData(i, itemText(i), Qt::ToolTipRole);
    fit_list_to_entries();
    QComboBox::showPopup();
}

void WinCombo::fit_list_to_entries() {
    QAbstractItemView* list = view();
    list->ensurePolished();
    // The style's item padding is part of the hint; the frame, the list's own
    // padding and a scroll bar come on top.
    int needed = list->sizeHintForColumn(0) + 2 * list->frameWidth() + 16;
    if (count() > maxVisibleItems()) needed += list->verticalScrollBar()->sizeHint().width();
    const QScreen* shown_on = screen();
    const int room = shown_on ? shown_on->availableGeometry().width() - 16 : needed;
    list->setMinimumWidth(std::max(0, std::min(needed, room)));
}
