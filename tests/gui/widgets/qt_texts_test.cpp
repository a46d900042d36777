// Qt's own dialogs speak Chinese like the rest of the program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>

#include "app/qt_texts.h"

TEST(QtTexts, StandardButtonsAndDialogsSayChinese) {
    // Must come before the button box is built, because the buttons take their texts when they are
    // created.
    ASSERT_TRUE(install_chinese_qt_texts(*qApp)) << "Qt's Chinese translation files are installed at set-up";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), "确定");
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "取消");
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), "打开");
    // Looks the text up by context and source string, so no file dialog has to be opened.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "查找范围：");
}
