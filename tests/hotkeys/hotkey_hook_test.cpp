// HotkeyHook: the record's key map on a live hook, actions delivered on the
// GUI thread once per press.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include "hotkeys/hotkey_hook.h"
#include "key_session.h"

using hotkey_test::KeySession;
using hotkey_test::Recorder;
using Actions = std::vector<std::string>;

namespace {

const Json kDefaults = {{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"overlay", "F5"}};

// Records the actions, and whether any arrived off the GUI thread.
struct Listener {
    Recorder actions;
    bool off_gui_thread = false;

    explicit Listener(HotkeyHook& hook) {
        // Direct: the slot runs on the emitting thread, which must be ours.
        QObject::connect(&hook, &HotkeyHook::hotkey, &hook, [this](const QString& action) {
            if (QThread::currentThread() != qApp->thread()) off_gui_thread = true;
            actions.add(action.toStdString());
        }, Qt::DirectConnection);
    }
};

}  // namespace

TEST(HotkeyHook, MappedPressesBecomeActionsOnTheGuiThread) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    HotkeyHook hook;
    Listener l(hook);
    const auto [ok, line] = hook.setup(kDefaults);
    ASSERT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(line, QString::fromUtf8("热键已注册：F1/F2/F3/F4/F5"));
    EXPECT_TRUE(hook.running());

    s.press({"F2", "F7", "a", "F1", "F5"});
    ASSERT_TRUE(l.actions.wait_for("overlay"));
    EXPECT_EQ(l.actions.all(), (Actions{"pause", "region", "overlay"}));
    EXPECT_FALSE(l.off_gui_thread);
}

TEST(HotkeyHook, LaterActionOfADuplicateKeyWinsAndUnknownNamesAreSkipped) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    HotkeyHook hook;
    Listener l(hook);
    const Json keys = {{"region", "F2"}, {"pause", "F2"}, {"shot", "f9"}, {"again", "F13"}, {"overlay", "F12"}};
    const auto [ok, line] = hook.setup(keys);
    ASSERT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(line, QString::fromUtf8("热键已注册：F2/F2/f9/F13/F12"));

    s.press({"F2", "F9", "F1", "F13", "F12"});
    ASSERT_TRUE(l.actions.wait_for("overlay"));
    EXPECT_EQ(l.actions.all(), (Actions{"pause", "shot", "overlay"}));
}

TEST(HotkeyHook, RegisteringAgainDispatchesOncePerPress) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    HotkeyHook hook;
    Listener l(hook);
    ASSERT_TRUE(hook.setup(kDefaults).first);
    ASSERT_TRUE(hook.setup(kDefaults).first);
    // The last registration is the one in force.
    Json moved = kDefaults;
    moved["overlay"] = "F8";
    ASSERT_TRUE(hook.setup(moved).first);

    s.press({"F2", "F5", "F2", "F8"});
    ASSERT_TRUE(l.actions.wait_for("overlay"));
    EXPECT_EQ(l.actions.all(), (Actions{"pause", "pause", "overlay"}));
}

TEST(HotkeyHook, FailedRegistrationLogsWhyAndLeavesHotkeysOff) {
    KeySession s;
    ASSERT_TRUE(s.ok()) << s.error().toStdString();
    const int before = s.clients();
    HotkeyHook hook;
    ASSERT_TRUE(hook.setup(kDefaults).first);

    s.home().set_env("DISPLAY", QString());
    const auto [ok, line] = hook.setup(kDefaults);
    EXPECT_FALSE(ok);
    const QString prefix = QString::fromUtf8("热键注册失败：");
    EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
    EXPECT_GT(line.size(), prefix.size());
    EXPECT_FALSE(hook.running());
    // The hook that ran before is gone too, connections and all.
    EXPECT_EQ(s.clients(), before);
}
