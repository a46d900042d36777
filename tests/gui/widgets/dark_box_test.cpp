/*
 * Checks the message dialog DarkBox and its helpers ask_yes, warn_box and error_box. The helpers
 * block until the dialog ends, so drive queues a callback that runs inside the dialog's own event
 * loop, copies what it shows into a Seen and ends it with one of the small finish functions. The
 * tests then compare the copy, as the dialog itself is out of reach by that time. The DarkBox
 * tests build the box directly and need no such detour.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "widgets/dark_box.h"

namespace {

// What the modal dialog showed, read while it ran.
struct Seen {
    QString title, text, badge, badge_style, ok_text, ok_style;
    bool has_cancel = false;
    QString cancel_text;
    bool ok_is_default = false;
    int width = 0;
};

// Runs `show` (which blocks in a modal dialog); once the dialog is up, notes
// what it shows and ends it with `finish`.
Seen drive(const std::function<void()>& show, const std::function<void(DarkBox*)>& finish) {
    Seen seen;
    bool found = false;
    // Queued before show() is called, since nothing after that call runs until the dialog is
    // closed. A zero timer fires only once an event loop turns, which here is the modal dialog's
    // loop, so the box is already up.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget());
        if (!box) return;
        found = true;
        seen.title = box->findChild<QLabel*>("boxTitle")->text();
        seen.text = box->findChild<QLabel*>("boxText")->text();
        auto* badge = box->findChild<QLabel*>("boxBadge");
        seen.badge = badge->text();
        seen.badge_style = badge->styleSheet();
        seen.ok_text = box->ok_button()->text();
        seen.ok_style = box->ok_button()->styleSheet();
        seen.ok_is_default = box->ok_button()->isDefault();
        seen.has_cancel = box->cancel_button() != nullptr;
        // A box with a single button returns null here, so its text may be read only after the
        // check.
        if (seen.has_cancel) seen.cancel_text = box->cancel_button()->text();
        seen.width = box->width();
        // Must come last: it ends the dialog, and everything in Seen has to be read while the box
        // still exists.
        finish(box);
    });
    show();
    // Without this check a helper that returned without a modal dialog would hand back an empty
    // Seen, and the caller's failures would not say why.
    EXPECT_TRUE(found) << "no modal dialog came up";
    return seen;
}

void press_ok(DarkBox* b) { b->ok_button()->click(); }
void press_cancel(DarkBox* b) { b->cancel_button()->click(); }
void press_escape(DarkBox* b) { QTest::keyClick(b, Qt::Key_Escape); }
void press_enter(DarkBox* b) { QTest::keyClick(b, Qt::Key_Return); }
// Tabbing to "取消" and pressing Enter must cancel, also when OK would delete.
void enter_on_cancel(DarkBox* b) {
    // The key goes to the focused cancel button, not to the dialog as in press_enter. OK is the
    // default button, so this tells whether focus outranks the default.
    b->cancel_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(b->cancel_button(), Qt::Key_Return);
}
void close_it(DarkBox* b) { b->close(); }

}  // namespace

TEST(AskYes, TrueOnlyThroughTheOkButton) {
    struct Case {
        const char* how;
        void (*finish)(DarkBox*);
        bool ok;
    };
    const Case cases[] = {
        {"ok", press_ok, true},         {"enter", press_enter, true},   {"cancel", press_cancel, false},
        {"escape", press_escape, false}, {"close", close_it, false},    {"enter on cancel", enter_on_cancel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Starts as the opposite of the expected answer, so a case cannot pass unless ask_yes
        // really delivers its result. For "ok" it starts false and must become true.
        bool answer = !c.ok;
        drive([&] { answer = ask_yes(nullptr, "删除这条", "删掉这条题目？不可恢复。", "删除"); }, c.finish);
        EXPECT_EQ(answer, c.ok);
    }
}

TEST(AskYes, ShowsAQuestionWithCancelAndARedOkByDefault) {
    const Seen s = drive([] { ask_yes(nullptr, "清空题库", "确定删除全部题目？不可恢复。"); }, press_cancel);
    EXPECT_EQ(s.title, "清空题库");
    EXPECT_EQ(s.text, "确定删除全部题目？不可恢复。");
    EXPECT_EQ(s.badge, "？");
    EXPECT_TRUE(s.badge_style.contains("color: #f0b429"));
    EXPECT_TRUE(s.badge_style.contains("rgba(240,180,41,34)"));
    EXPECT_EQ(s.ok_text, "确定");
    ASSERT_TRUE(s.has_cancel);
    EXPECT_EQ(s.cancel_text, "取消");
    EXPECT_TRUE(s.ok_is_default);
    EXPECT_TRUE(s.ok_style.contains("#e5484d"));
    EXPECT_EQ(s.width, 400);

    // The fifth argument, false, turns the red OK button into the blue one for questions that
    // destroy nothing.
    const Seen blue = drive([] { ask_yes(nullptr, "没填 Key", "仍然保存？", "确定", false); }, press_cancel);
    EXPECT_TRUE(blue.ok_style.contains("#3b6ef0"));
    EXPECT_FALSE(blue.ok_style.contains("#e5484d"));
}

TEST(MessageBoxes, WarnAndErrorHaveOneAcknowledgeButton) {
    struct Case {
        void (*show)(QWidget*, const QString&, const QString&);
        const char* glyph;
        const char* colour;
    };
    const Case cases[] = {{warn_box, "！", "#f0b429"}, {error_box, "×", "#e5484d"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glyph);
        // Escape has to end the box even though there is no cancel button; if it did not, drive
        // would never return.
        for (auto finish : {press_ok, press_escape}) {
            const Seen s = drive([&] { c.show(nullptr, "还没填完", "API 端点和模型不能为空"); }, finish);
            EXPECT_EQ(s.badge, c.glyph);
            EXPECT_TRUE(s.badge_style.contains(QString("color: ") + c.colour));
            EXPECT_EQ(s.title, "还没填完");
            EXPECT_EQ(s.text, "API 端点和模型不能为空");
            EXPECT_EQ(s.ok_text, "知道了");
            EXPECT_FALSE(s.has_cancel);
            EXPECT_TRUE(s.ok_style.contains("#3b6ef0"));
        }
    }
}

TEST(DarkBox, KindsAndDefaults) {
    struct Case {
        const char* kind;
        const char* glyph;
        const char* colour;
    };
    // An unknown kind such as "other" is accepted and looks the same as "info".
    const Case cases[] = {
        {"question", "？", "#f0b429"}, {"warning", "！", "#f0b429"}, {"error", "×", "#e5484d"},
        {"info", "i", "#3b82f6"},      {"other", "i", "#3b82f6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        DarkBox box(nullptr, "标题", "内容", c.kind);
        EXPECT_EQ(box.findChild<QLabel*>("boxBadge")->text(), c.glyph);
        EXPECT_TRUE(box.findChild<QLabel*>("boxBadge")->styleSheet().contains(QString("color: ") + c.colour));
    }
    // With the optional arguments left out there is no cancel button at all, not a hidden one, and
    // ok() is false before anyone has answered.
    DarkBox plain(nullptr, "标题", QString());
    EXPECT_EQ(plain.ok_button()->text(), "确定");
    EXPECT_EQ(plain.cancel_button(), nullptr);
    EXPECT_EQ(plain.findChild<QLabel*>("boxText")->text(), "");
    EXPECT_FALSE(plain.ok());
    EXPECT_EQ(plain.property("ok").toBool(), false);
    EXPECT_TRUE(plain.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(plain.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(plain.ok_button()->cursor().shape(), Qt::PointingHandCursor);
}

TEST(DarkBox, OkPropertyAfterANonBlockingRun) {
    DarkBox box(nullptr, "标题", "内容", "question", "好", QStringLiteral("算了"), true);
    // open() returns at once, unlike the blocking helpers, so the button can be clicked right here
    // without drive.
    box.open();
    ASSERT_TRUE(box.isVisible());
    box.ok_button()->click();
    EXPECT_TRUE(box.ok());
    // The Qt property and ok() must agree, both before an answer, as checked on the plain box
    // above, and after it.
    EXPECT_EQ(box.property("ok").toBool(), true);
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.cancel_button()->text(), "算了");
}

TEST(DarkBox, LongMessageWrapsAndTheBoxGrows) {
    DarkBox short_box(nullptr, "标题", "一行");
    // Ten characters repeated twelve times give 120, too many for one line in a box 400 wide. The
    // width stays fixed, so the extra lines must show up as height. Neither box is shown: the size
    // is settled by construction.
    DarkBox long_box(nullptr, "标题", QString("很长的一段说明文字，").repeated(12));
    EXPECT_EQ(long_box.width(), 400);
    EXPECT_GT(long_box.height(), short_box.height());
}

TEST(DarkBox, CentredOnTheParentsWindow) {
    QWidget top;
    top.setGeometry(100, 80, 900, 700);
    auto* inner = new QWidget(&top);
    inner->setGeometry(10, 10, 50, 50);
    // The parent passed is the small inner widget, yet the box must centre on its top-level
    // window, around (549, 429). Centring on the inner widget would put it near (134, 114).
    DarkBox box(inner, "标题", "内容");
    const QPoint centre = box.geometry().center();
    // One pixel of slack, because halving whole-number sizes can round either way.
    EXPECT_LE(std::abs(centre.x() - top.geometry().center().x()), 1);
    EXPECT_LE(std::abs(centre.y() - top.geometry().center().y()), 1);
}
