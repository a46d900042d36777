/*
 * Checks a combo box that calls refresh_cb each time its popup is about to open, so the list can
 * be rebuilt just in time. The tests count the calls and look at the entries afterwards, with a
 * callback that refills the list, one that throws, and none. The last test measures the open list
 * against its longest entry.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

#include <stdexcept>

#include "widgets/win_combo.h"

TEST(WinCombo, RefreshRunsBeforeEveryOpening) {
    WinCombo combo;
    combo.addItem("旧窗口");
    int calls = 0;
    combo.refresh_cb = [&] {
        ++calls;
        combo.clear();
        // Adds as many entries as there have been calls, so count() shows which refresh filled the
        // list: one entry after the first opening, two after the second.
        for (int i = 0; i < calls; ++i) combo.addItem(QString("窗口 %1").arg(i + 1));
    };
    combo.show();
    combo.showPopup();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(combo.view()->isVisible());
    EXPECT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), "窗口 1");
    combo.hidePopup();
    // Opening from the keyboard goes the same way.
    QTest::keyClick(&combo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(combo.view()->isVisible());
    EXPECT_EQ(combo.count(), 2);
    combo.hidePopup();
}

TEST(WinCombo, FailingRefreshStillOpensThePopup) {
    WinCombo combo;
    combo.addItem("甲");
    int calls = 0;
    combo.refresh_cb = [&] {
        ++calls;
        combo.addItem("乙");
        // Thrown after the entry is added: the exception must not escape showPopup(), and the
        // partial change stays.
        throw std::runtime_error("list failed");
    };
    combo.show();
    for (int round = 1; round <= 2; ++round) {
        combo.showPopup();
        EXPECT_EQ(calls, round);
        EXPECT_TRUE(combo.view()->isVisible());
        combo.hidePopup();
    }
    // The list as the callback left it.
    EXPECT_EQ(combo.count(), 3);
}

TEST(WinCombo, WithoutCallbackAPlainCombo) {
    WinCombo combo;
    EXPECT_FALSE(combo.refresh_cb);
    combo.addItems({"最小化到托盘", "直接退出程序"});
    combo.show();
    combo.showPopup();
    EXPECT_TRUE(combo.view()->isVisible());
    combo.hidePopup();
}

// A narrow drop-down opens a list wide enough for its longest entry, and
// every entry has its text as a tooltip; a tooltip given stays.
TEST(WinCombo, TheOpenListShowsWholeEntries) {
    QWidget host;
    host.setStyleSheet("QComboBox QAbstractItemView { padding: 4px; } QComboBox QAbstractItemView::item { padding: 7px 8px; }");
    auto* combo = new WinCombo(&host);
    combo->setFixedWidth(190);
    const QString longest = "q-viewer — 第三章 习题与解答（共 40 题）.pdf  ·  492×313（最小化）";
    combo->addItems({"按窗口搜题…", longest, "短"});
    // Set before the popup opens, so opening must fill in only the tooltips that are missing.
    combo->setItemData(2, "给定的提示", Qt::ToolTipRole);
    host.show();
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const QModelIndex index = list->model()->index(1, 0);
    // The combo is fixed at 190 pixels, so the list has to grow beyond its width; the padding in
    // the style sheet takes up room as well.
    EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(longest))
        << "list " << list->viewport()->width();
    EXPECT_GE(list->visualRect(index).width(), list->fontMetrics().horizontalAdvance(longest));
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), longest);
    EXPECT_EQ(combo->itemData(2, Qt::ToolTipRole).toString(), "给定的提示");
    combo->hidePopup();
}
