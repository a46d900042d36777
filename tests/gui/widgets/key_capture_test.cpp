/*
 * Checks the small dialog that waits for a function key and leaves its name in key_name. Keys are
 * sent straight to the dialog: F1 to F12 accept it, Escape rejects it, and the other keys tried
 * leave it open with key_name empty.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "widgets/key_capture.h"

TEST(KeyCapture, Looks) {
    KeyCapture k;
    EXPECT_EQ(k.windowTitle(), "按下新的快捷键");
    EXPECT_EQ(k.size(), QSize(320, 120));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    EXPECT_EQ(k.minimumSize(), k.maximumSize());
    auto* label = k.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "请按 F1 ~ F12 中的一个键\n（Esc 取消）");
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
}

TEST(KeyCapture, FunctionKeysAcceptWithTheirName) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* name;
    };
    const Case cases[] = {
        {Qt::Key_F1, Qt::NoModifier, "F1"},
        {Qt::Key_F9, Qt::NoModifier, "F9"},
        {Qt::Key_F12, Qt::NoModifier, "F12"},
        {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "F5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyCapture k;
        k.open();
        QTest::keyClick(&k, c.key, c.mods);
        EXPECT_EQ(k.key_name, c.name);
        EXPECT_EQ(k.result(), QDialog::Accepted);
        EXPECT_FALSE(k.isVisible());
    }
}

TEST(KeyCapture, OtherKeysKeepItOpenAndEscCancels) {
    KeyCapture k;
    k.open();
    // F13 lies just past the accepted range. Return and Enter must not close the dialog without a
    // key.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Enter, Qt::Key_F13, Qt::Key_Space, Qt::Key_1, Qt::Key_Shift}) {
        QTest::keyClick(&k, key);
        EXPECT_TRUE(k.isVisible()) << key;
        EXPECT_TRUE(k.key_name.isEmpty()) << key;
    }
    QTest::keyClick(&k, Qt::Key_Escape);
    EXPECT_FALSE(k.isVisible());
    EXPECT_EQ(k.result(), QDialog::Rejected);
    EXPECT_TRUE(k.key_name.isEmpty());
}

TEST(KeyCapture, ModalRunGivesTheKey) {
    KeyCapture k;
    // Queued first because exec() blocks; the key press then arrives inside its loop.
    QTimer::singleShot(0, &k, [&k] { QTest::keyClick(&k, Qt::Key_F3); });
    EXPECT_EQ(k.exec(), QDialog::Accepted);
    EXPECT_EQ(k.key_name, "F3");
}
