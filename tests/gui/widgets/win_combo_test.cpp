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
