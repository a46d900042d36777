/*
 * Builds real settings pages from JSON records and checks three results: what the controls show,
 * what collecting them returns, and what a save or a connection test leaves behind. The fixture
 * swaps the page's dialogs for callbacks that answer from its own fields, so a test sets the
 * answer first and then clicks. Records move from the stored configuration into the page, through
 * its controls, and out again by way of the disk and the saved callback. Timed behaviour is
 * watched by running the event loop, and message boxes are answered by a timer queued before the
 * call that opens them. The connection tests add a fake chat server whose replies are queued
 * before the request.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_store/autostart.h"
#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "fake_chat_server.h"
#include "overlay/stepper.h"
#include "pages/settings/colour_row.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_values.h"
#include "pages/settings/slider_row.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/dark_box.h"
#include "widgets/win_combo.h"

namespace cs = config_store;
using test_support::ChatReply;
using test_support::FakeChatServer;
using test_support::ScopedHome;

namespace {

// These three are compared with the combo entries character for character, full-width brackets and
// the ellipsis included. The relay's name is also the value expected in the saved record.
const QString kRelay = QStringLiteral("OpenAI 兼容（中转/其他）");
const QString kNoVision = QStringLiteral("不使用（只走文字）");
const QString kCustom = QStringLiteral("自定义…");

// Runs the event loop for a while, so that a timer that should not fire
// again has had the chance.
void pump(int ms) {
    // A nested loop keeps timers and other events running during the wait. A plain sleep would
    // hold them back, and a check that nothing more arrives would then pass without meaning
    // anything.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What a user's pick does: the current entry changes (when it does), then
// the combo reports the activation.
void pick(QComboBox* combo, int index) {
    // Setting the index from code makes Qt report a changed index when it differs, but not an
    // activation, so the activation is emitted by hand. Picking the entry that is already current
    // therefore reaches the activation handler alone.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList entries(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// Gives -1 for an unknown name. Several tests index the provider table with the result directly,
// so they must pass a name that is in the table.
int provider_index(const QString& name) {
    const auto& presets = cs::PROVIDERS();
    for (size_t i = 0; i < presets.size(); ++i)
        if (QString::fromStdString(presets[i].name) == name) return static_cast<int>(i);
    return -1;
}

// The next message box: its title and text are recorded, then it is closed
// with its OK button.
std::shared_ptr<QStringList> answer_next_box() {
    // Shared between the caller and the timer's lambda: the lambda runs later, and the list must
    // still exist then, whichever of the two lets go first.
    auto seen = std::make_shared<QStringList>();
    // Must be called before the action that opens the box. That action blocks in the box's own
    // event loop, and this timer fires inside it. If no DarkBox is the active modal window at that
    // moment, the list stays empty.
    QTimer::singleShot(0, [seen] {
        auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget());
        if (!box) return;
        *seen << box->windowTitle();
        // Labels with this object name hold the message, so a box with one such label gives a list
        // of two: the title, then the text.
        for (auto* label : box->findChildren<QLabel*>(QStringLiteral("boxText"))) *seen << label->text();
        box->ok_button()->click();
    });
    return seen;
}

// GoogleTest makes a new fixture object for each test, so the recorded calls and the prepared
// answers start from their defaults every time.
class SettingsPageTest : public ::testing::Test {
protected:
    // The stored record with a key, as a user who set up once has it.
    static Json stored() {
        // Only the copy in memory gets the key and nothing is written, so config_written() can
        // still tell whether a save took place. Having a key also spares do_save() the question
        // about an empty one.
        Json c = cs::load();
        c["api_key"] = "sk-stored";
        return c;
    }

    // The callbacks capture the fixture, so a page must not outlive it; tests hold the page in a
    // local variable, which goes first.
    std::unique_ptr<SettingsPage> page(const Json& cfg) {
        auto p = std::make_unique<SettingsPage>(
            cfg, theme::DARK, [this](const Json& rec) { saved.push_back(rec); }, [this] { ++backs; });
        // No real dialog may open in a test.
        p->ask_text = [this](const QString&, const QString&) {
            ++texts_asked;
            return next_text;
        };
        // The answer is no unless a test sets it, so a save that asks an unexpected question stops
        // there and the test's later checks fail.
        p->ask_confirm = [this](const QString& title, const QString& text) {
            confirms << title << text;
            return confirm_answer;
        };
        // With next_colour untouched this returns an invalid QColor, which the page takes as a
        // cancelled dialog. An empty next_key plays the same part for the key capture.
        p->pick_colour = [this](const QColor&) { return next_colour; };
        p->capture_key = [this] { return next_key; };
        return p;
    }

    static bool config_written() { return QFile::exists(QString::fromStdString(cs::config_path())); }

    ScopedHome home;
    // The records the page handed to its save callback, in order. Together with backs it shows
    // whether a save went through and whether the page asked to be left.
    std::vector<Json> saved;
    int backs = 0;
    // No value stands for a cancelled text dialog, which is a different case from a text that was
    // confirmed but blank.
    std::optional<QString> next_text;
    int texts_asked = 0;
    QStringList confirms;
    bool confirm_answer = false;
    QColor next_colour;
    QString next_key;
};

}  // namespace

// ---- pure helpers ----

TEST(SettingsValues, PortTextBecomesAWholeNumber) {
    // Blanks around the number are dropped, so " 9000 " gives 9000. Text that is not a whole
    // number, such as "12.5" or "80a", falls back to 18765, while -1 and 70000 are whole numbers
    // and pass through unchanged.
    const std::vector<std::pair<QString, int>> cases = {
        {"8080", 8080}, {" 9000 ", 9000}, {"abc", 18765}, {"", 18765}, {"   ", 18765},
        {"12.5", 18765}, {"80a", 18765}, {"-1", -1}, {"70000", 70000},  // no range check
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(settings::port_of(text), port) << text.toStdString();
}

// ---- layout ----

TEST_F(SettingsPageTest, SubNavShowsTheSubPageOfItsRow) {
    auto p = page(stored());
    EXPECT_EQ(p->objectName(), "settingsPage");
    ASSERT_EQ(p->sub_nav()->count(), 5);
    QStringList names;
    for (int i = 0; i < 5; ++i) names << p->sub_nav()->item(i)->text();
    EXPECT_EQ(names, (QStringList{"常规", "设备", "模型与密钥", "快捷键", "答案窗"}));
    EXPECT_EQ(p->sub_nav()->currentRow(), 0);
    // Rows and sub-pages share one order, so row 4 must bring up stack index 4. Moving an entry in
    // one of them without the other breaks this.
    p->sub_nav()->setCurrentRow(4);
    EXPECT_EQ(p->stack()->currentIndex(), 4);
    EXPECT_EQ(p->save_button()->text(), "保存");
    EXPECT_EQ(p->test_result()->text(), "尚未测试");

    EXPECT_EQ(p->api_key()->echoMode(), QLineEdit::Password);
    p->show_key()->click();
    EXPECT_EQ(p->api_key()->echoMode(), QLineEdit::Normal);
    p->show_key()->click();
    EXPECT_EQ(p->api_key()->echoMode(), QLineEdit::Password);
}

// A key shown in clear is masked again once the user leaves it: for
// another sub-page, or the settings page itself.
TEST_F(SettingsPageTest, TheShownKeyIsMaskedAgainWhenLeft) {
    // Declared before the page because addWidget() makes the host its Qt parent, and
    // removeWidget() does not undo that. Locals are destroyed in reverse, so the unique_ptr
    // deletes the page first and the host then has only the other widget left to delete.
    QStackedWidget host;
    auto p = page(stored());
    auto* other = new QWidget;
    host.addWidget(p.get());
    host.addWidget(other);
    // The host has to be visible, or switching to the other widget would hide nothing and leaving
    // the page could not be observed.
    host.show();
    p->show_key_page();
    ASSERT_EQ(p->stack()->currentIndex(), 2);

    p->show_key()->click();
    ASSERT_EQ(p->api_key()->echoMode(), QLineEdit::Normal);
    p->sub_nav()->setCurrentRow(3);
    EXPECT_EQ(p->api_key()->echoMode(), QLineEdit::Password);
    // The button must drop back together with the echo mode. The second half of the test clicks it
    // once more to show the key, and a button left checked would be switched off by that click.
    EXPECT_FALSE(p->show_key()->isChecked());

    p->sub_nav()->setCurrentRow(2);
    p->show_key()->click();
    host.setCurrentWidget(other);
    EXPECT_EQ(p->api_key()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(p->show_key()->isChecked());
    host.setCurrentWidget(p.get());
    EXPECT_EQ(p->sub_nav()->currentRow(), 2) << "the sub-page stays";
    EXPECT_EQ(p->api_key()->text(), "sk-stored") << "the typed key stays";
    host.removeWidget(p.get());
}

// ---- collecting ----

TEST_F(SettingsPageTest, ScanIntervalShowsMillisecondsAndSavesSeconds) {
    struct Case {
        Json stored;  // null: the key is missing
        int shown;
        double saved;
    };
    // Seconds become milliseconds held within 500 to 5000: 0.1 s is 100 ms and shows as 500, and 9
    // s shows as 5000. A text or a missing key gives the default of 1200. The saved value is the
    // shown one divided by 1000.
    const std::vector<Case> cases = {
        {1.2, 1200, 1.2}, {0.1, 500, 0.5}, {2.35, 2350, 2.35}, {9, 5000, 5.0}, {"fast", 1200, 1.2}, {Json(), 1200, 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Json cfg = stored();
        if (c.stored.is_null())
            cfg.erase("scan_interval");
        else
            cfg["scan_interval"] = c.stored;
        auto p = page(cfg);
        EXPECT_EQ(p->scan_interval()->value(), c.shown);
        const Json rec = p->collect();
        // Holds for the stored 9 too: it goes in as an integer and comes back as 5.0, so the type
        // in the record does not depend on what was there.
        ASSERT_TRUE(rec["scan_interval"].is_number_float());
        EXPECT_DOUBLE_EQ(rec["scan_interval"].get<double>(), c.saved);
    }
}

TEST_F(SettingsPageTest, AutoHeightSavesZeroElseTheSlider) {
    struct Case {
        int stored;
        bool box;
        int slider;
    };
    // Zero means automatic height, and so does a height under the slider's minimum: 150 ticks the
    // box and leaves the slider at 180. A height of 1200 is not automatic and is held at 1000.
    // With 0 the slider waits at 420.
    for (const Case& c : std::vector<Case>{{0, true, 420}, {150, true, 180}, {300, false, 300}, {1200, false, 1000}}) {
        SCOPED_TRACE(c.stored);
        Json cfg = stored();
        cfg["overlay_height"] = c.stored;
        auto p = page(cfg);
        EXPECT_EQ(p->auto_height()->isChecked(), c.box);
        EXPECT_EQ(p->overlay_height()->slider()->isEnabled(), !c.box);
        EXPECT_EQ(p->overlay_height()->value(), c.slider);
        EXPECT_EQ(p->collect()["overlay_height"], c.box ? 0 : c.slider);
        // The slider keeps its value while the box is ticked, so unticking brings it back. From a
        // stored 150, collect() gives 0 before the toggle and 180 after it; from 300 it gives 300
        // and then 0.
        p->auto_height()->toggle();
        EXPECT_EQ(p->overlay_height()->slider()->isEnabled(), c.box);
        EXPECT_EQ(p->collect()["overlay_height"], c.box ? c.slider : 0);
    }
}

// The record is corrected by being shown: collect() reads the controls, so an opacity of 10
// displayed as 30 is also collected as 30. Unknown choices turn into the first entry of their list
// in the same way.
TEST_F(SettingsPageTest, StoredValuesOutsideTheRangesShowAtTheEnds) {
    Json cfg = stored();
    cfg["overlay_opacity"] = 10;
    cfg["overlay_width"] = 5000;
    cfg["overlay_font"] = 16;
    cfg.erase("overlay_answer_font");  // then the analysis size + 20
    cfg["close_action"] = "minimise";
    cfg["vision_mode"] = "sometimes";
    cfg["provider"] = "no such provider";
    auto p = page(cfg);
    EXPECT_EQ(p->opacity()->value(), 30);
    EXPECT_EQ(p->opacity()->value_label()->text(), "30%");
    EXPECT_EQ(p->overlay_width()->value(), 1000);
    EXPECT_EQ(p->answer_font()->value(), 36);
    p->overlay_width()->slider()->setValue(640);
    EXPECT_EQ(p->overlay_width()->value_label()->text(), "640 px");

    const Json rec = p->collect();
    EXPECT_EQ(rec["overlay_opacity"], 30);
    EXPECT_EQ(rec["close_action"], "tray") << "an unknown value selects the first entry";
    EXPECT_EQ(rec["vision_mode"], "auto");
    EXPECT_EQ(rec["provider"], cs::PROVIDERS().front().name);
}

// Each key is judged by itself, so one value of the wrong type does not disturb its neighbours. A
// flag of another type is read for its truth, while a text or a colour of another type gives way
// to its default.
TEST_F(SettingsPageTest, StoredValuesOfAnotherTypeShowTheDefaults) {
    const Json& d = cs::DEFAULTS();
    Json cfg = stored();
    cfg["animations"] = 0;  // flags: Python's truth test
    cfg["check_update"] = "";
    cfg["bank_first"] = Json::array();
    cfg.erase("auto_save_bank");
    cfg["model"] = 5;
    cfg["overlay_height"] = "tall";
    // A fraction is cut off, not rounded: 55.9 shows as 55.
    cfg["overlay_opacity"] = 55.9;
    cfg["overlay_answer_color"] = nullptr;
    // A text where an object belongs brings up the complete default set of hotkeys. An object that
    // merely lacks some actions is treated differently, with empty buttons for those.
    cfg["hotkeys"] = "F1";
    auto p = page(cfg);
    EXPECT_FALSE(p->animations()->isChecked());
    EXPECT_FALSE(p->check_update()->isChecked());
    EXPECT_FALSE(p->bank_first()->isChecked());
    EXPECT_EQ(p->auto_save_bank()->isChecked(), d["auto_save_bank"].get<bool>());
    EXPECT_EQ(p->model()->text().toStdString(), d["model"]);
    EXPECT_EQ(p->auto_height()->isChecked(), d["overlay_height"] == 0) << "the overlay's own reading of the key";
    EXPECT_EQ(p->opacity()->value(), 55);
    EXPECT_EQ(p->answer_colour()->colour().toStdString(), d["overlay_answer_color"]);
    for (const auto& [action, shown] : d["hotkeys"].items())
        EXPECT_EQ(p->hotkey_button(action)->text().toStdString(), shown) << action;
    EXPECT_EQ(p->collect()["hotkeys"], d["hotkeys"]);
}

TEST_F(SettingsPageTest, CollectSetsTheControlsKeysAndCarriesTheRest) {
    Json cfg = stored();
    cfg["sync_code"] = "SC-1";
    cfg["sync_key"] = "key-1";
    cfg["sync_auto"] = false;
    cfg["remote_on"] = true;
    cfg["remote_port"] = 9999;
    cfg["region"] = Json{{"left", 1}, {"top", 2}, {"width", 300}, {"height", 200}};
    cfg["temperature"] = 0.7;
    auto p = page(cfg);
    // Blanks and line breaks around typed text are dropped when collecting, not while typing.
    // Pasted keys and addresses often carry them.
    p->endpoint()->setText("  https://relay.example/v1  ");
    p->api_key()->setText(" sk-typed ");
    p->model()->setText(" my-model\n");
    p->prompt()->setPlainText("\n  只写答案  \n");
    // Index 2 must be saved as "ask", and index 1 of the vision mode below as "always". The record
    // holds these words rather than positions, so reordering the entries must keep each one tied
    // to its word.
    p->close_action()->setCurrentIndex(2);
    p->animations()->setChecked(false);
    p->auto_save_bank()->setChecked(true);
    p->vision_mode()->setCurrentIndex(1);
    EXPECT_EQ(p->devices()->sync_code()->text(), "SC-1");
    EXPECT_FALSE(p->devices()->sync_auto()->isChecked());
    p->devices()->sync_code()->setText(" ab12cd34 ");
    p->devices()->sync_key()->setText("\tkey-typed ");
    p->devices()->sync_auto()->setChecked(true);

    const Json rec = p->collect();
    EXPECT_EQ(rec["sync_code"], "ab12cd34");
    EXPECT_EQ(rec["sync_key"], "key-typed");
    EXPECT_EQ(rec["sync_auto"], true);
    EXPECT_EQ(rec["base_url"], "https://relay.example/v1");
    EXPECT_EQ(rec["api_key"], "sk-typed");
    EXPECT_EQ(rec["model"], "my-model");
    EXPECT_EQ(rec["prompt"], "只写答案");
    EXPECT_EQ(rec["close_action"], "ask");
    EXPECT_EQ(rec["animations"], false);
    EXPECT_EQ(rec["auto_save_bank"], true);
    EXPECT_EQ(rec["vision_mode"], "always");
    // None of these four is set by a control in this test, so collect() has to carry them over
    // from the record. Leaving them out would erase settings on the next save.
    for (const char* key : {"remote_on", "remote_port", "region", "temperature"})
        EXPECT_EQ(rec[key], cfg[key]) << key;
    EXPECT_EQ(p->cfg(), cfg) << "collecting changes nothing of the page's own record";
}

// One key for two actions is saved as chosen, and both rows say so.
TEST_F(SettingsPageTest, ASharedHotkeyIsMarkedOnBothRows) {
    auto p = page(stored());
    const auto marked = [&] {
        std::vector<std::string> out;
        // The page is not shown here, so isVisible() would be false for every label. isHidden()
        // tells whether a label was hidden itself, whatever the state of its parents.
        for (const char* a : {"region", "pause", "shot", "again", "overlay"})
            if (!p->hotkey_clash(a)->isHidden()) out.push_back(a + (": " + p->hotkey_clash(a)->text().toStdString()));
        return out;
    };
    EXPECT_TRUE(marked().empty());
    next_key = "F2";
    // F2 is the default key of pause, so giving it to overlay makes a pair. Each row's text names
    // the other action, and the list comes out in the loop's order, pause before overlay.
    p->hotkey_button("overlay")->click();
    EXPECT_EQ(marked(), (std::vector<std::string>{"pause: 与「显示 / 隐藏答案窗」同键", "overlay: 与「暂停 / 继续」同键"}));
    EXPECT_EQ(p->collect()["hotkeys"]["overlay"], "F2") << "still saved as chosen";
    // The default keys differ from one another, so going back to them also has to clear both
    // marks, including the one on a row whose own key did not change.
    p->reset_hotkeys_button()->click();
    EXPECT_TRUE(marked().empty());
}

TEST_F(SettingsPageTest, HotkeysKeepTheStoredKeyOfAnEmptyButton) {
    Json cfg = stored();
    // The gaps are not filled with defaults. An empty button means that the page has no key to
    // offer for the action.
    cfg["hotkeys"] = Json{{"region", "F1"}, {"pause", "F2"}};  // shot, again, overlay: empty buttons
    auto p = page(cfg);
    EXPECT_EQ(p->hotkey_button("region")->text(), "F1");
    EXPECT_EQ(p->hotkey_button("shot")->text(), "");

    // The host's fresh copy knows keys that the buttons never showed.
    cfg["hotkeys"] = Json{{"region", "F1"}, {"pause", "F2"}, {"shot", "F7"}, {"again", "F8"}, {"extra", "F12"}};
    // Replaces the record that collect() starts from, and leaves the controls alone. Refilling
    // them would throw away edits the user has not saved yet.
    p->set_cfg(cfg);
    EXPECT_EQ(p->hotkey_button("shot")->text(), "") << "set_cfg refills nothing";

    next_key = "F3";
    p->hotkey_button("region")->click();
    p->hotkey_button("pause")->click();
    next_key = "";  // cancelled
    p->hotkey_button("again")->click();
    EXPECT_EQ(p->hotkey_button("again")->text(), "");
    // Region and pause come from their buttons, both F3. Shot and again have empty buttons, so the
    // F7 and F8 of the newer record stay. The unknown extra is carried along, and overlay is
    // missing because neither side has a key for it.
    EXPECT_EQ(p->collect()["hotkeys"],
              (Json{{"region", "F3"}, {"pause", "F3"}, {"shot", "F7"}, {"again", "F8"}, {"extra", "F12"}}));

    p->reset_hotkeys_button()->click();
    // After the reset all five buttons hold a key, so the buttons win everywhere: shot goes from
    // F7 to F3 and overlay appears with F5. The extra key has no button and is left as it was.
    EXPECT_EQ(p->collect()["hotkeys"],
              (Json{{"region", "F1"}, {"pause", "F2"}, {"shot", "F3"}, {"again", "F4"}, {"extra", "F12"}, {"overlay", "F5"}}));
}

// ---- provider and vision model ----

TEST_F(SettingsPageTest, BuildingThePageChangesNoField) {
    // The stored address and model differ from the preset's on purpose of the check: selecting the
    // provider while the page is being built must not run the code that fills in preset values, or
    // a user's own address would be lost on opening.
    Json cfg = stored();
    cfg["provider"] = "智谱 GLM";
    cfg["base_url"] = "https://mine.example/v1";
    cfg["model"] = "mine";
    auto p = page(cfg);
    EXPECT_EQ(p->provider()->currentText(), "智谱 GLM");
    EXPECT_EQ(p->endpoint()->text(), "https://mine.example/v1");
    EXPECT_EQ(p->model()->text(), "mine");
    EXPECT_EQ(p->key_hint()->text(), QString::fromStdString(cs::PROVIDERS()[provider_index("智谱 GLM")].key_hint));

    // A change by code afterwards fills the fields, but leaves the vision list.
    const QStringList vision_before = entries(p->vision());
    const auto& kimi = cs::PROVIDERS()[provider_index("月之暗面 Kimi")];
    // This reports a changed index without an activation. The fields and hints follow the change,
    // while the vision list is rebuilt only by a user's pick, so it must stay as it was.
    p->provider()->setCurrentIndex(provider_index("月之暗面 Kimi"));
    EXPECT_EQ(p->endpoint()->text().toStdString(), kimi.base_url);
    EXPECT_EQ(p->model()->text().toStdString(), kimi.model);
    EXPECT_EQ(p->api_key()->placeholderText().toStdString(), kimi.key_hint);
    EXPECT_EQ(entries(p->vision()), vision_before);
}

TEST_F(SettingsPageTest, PickingTheRelayKeepsTheFieldsAndDropsTheVisionModel) {
    Json cfg = stored();
    cfg["base_url"] = "https://relay.example/v1";
    cfg["model"] = "gpt-4o-mini";
    cfg["vision_model"] = "qwen-vl-plus";
    auto p = page(cfg);
    pick(p->provider(), provider_index(kRelay));
    EXPECT_EQ(p->endpoint()->text(), "https://relay.example/v1");
    EXPECT_EQ(p->model()->text(), "gpt-4o-mini");
    EXPECT_EQ(p->vision()->currentText(), kNoVision);
    EXPECT_EQ(p->key_hint()->text(), "填中转站的 Key，端点一般以 /v1 结尾");
    EXPECT_EQ(p->api_key()->placeholderText(), "填中转站的 Key，端点一般以 /v1 结尾");
    // The relay brings no vision model of its own to the front, so the presets follow in their
    // table's order between the two fixed entries.
    QStringList expected{kNoVision};
    for (const auto& name : cs::VISION_PRESETS()) expected << QString::fromStdString(name);
    expected << kCustom;
    EXPECT_EQ(entries(p->vision()), expected);
    const Json rec = p->collect();
    EXPECT_EQ(rec["provider"], kRelay.toStdString());
    // The entry for no vision model is saved as an empty string, not as its label.
    EXPECT_EQ(rec["vision_model"], "");
}

TEST_F(SettingsPageTest, PickingTheSelectedProviderResetsItsValues) {
    const QString qwen = QStringLiteral("阿里百炼（通义千问）");
    const auto& preset = cs::PROVIDERS()[provider_index(qwen)];
    Json cfg = stored();
    cfg["provider"] = qwen.toStdString();
    cfg["vision_model"] = "my-vl";  // no preset
    auto p = page(cfg);
    EXPECT_EQ(p->vision()->currentText(), "my-vl");
    // A stored name outside the presets gets an entry of its own, so that it can be selected and
    // survives a save. It goes in second to last, which keeps the custom entry at the end.
    EXPECT_EQ(p->vision()->itemText(p->vision()->count() - 2), "my-vl") << "just before 自定义…";
    EXPECT_EQ(p->vision()->itemText(p->vision()->count() - 1), kCustom);

    p->endpoint()->setText("edited");
    p->model()->setText("edited");
    pick(p->provider(), p->provider()->currentIndex());  // only the pick handler runs
    EXPECT_EQ(p->endpoint()->text().toStdString(), preset.base_url);
    EXPECT_EQ(p->model()->text().toStdString(), preset.model);
    EXPECT_EQ(p->vision()->currentData().toString().toStdString(), preset.vision);
    const QStringList list = entries(p->vision());
    EXPECT_FALSE(list.contains("my-vl")) << "the custom entry goes with the rebuild";
    EXPECT_EQ(list.mid(0, 2), (QStringList{kNoVision, QString::fromStdString(preset.vision)}));
    EXPECT_EQ(list.count(QString::fromStdString(preset.vision)), 1);
    // The provider's vision model is moved to the front rather than added, so the size is the
    // number of presets plus two: the entry for none and the custom one. A duplicate would make it
    // one larger.
    EXPECT_EQ(list.size(), static_cast<int>(cs::VISION_PRESETS().size()) + 2);
    EXPECT_EQ(p->collect()["vision_model"], preset.vision);
}

TEST_F(SettingsPageTest, CustomVisionModelIsAskedForAndAddedOnce) {
    auto p = page(stored());
    const int custom = p->vision()->count() - 1;
    const int before = p->vision()->count();

    // The typed name is trimmed before it is added and before it is compared with the list, so the
    // plain "gpt-4o" given next counts as the same entry.
    next_text = QStringLiteral("  gpt-4o ");
    pick(p->vision(), custom);
    EXPECT_EQ(p->vision()->currentText(), "gpt-4o");
    EXPECT_EQ(p->vision()->itemText(p->vision()->count() - 1), kCustom);
    EXPECT_EQ(p->collect()["vision_model"], "gpt-4o");

    next_text = QStringLiteral("gpt-4o");
    // The index is worked out again because the added name pushed the custom entry back by one;
    // the earlier value would now pick "gpt-4o" itself.
    pick(p->vision(), p->vision()->count() - 1);
    EXPECT_EQ(p->vision()->count(), before + 1) << "a name already listed is selected, not added";
    EXPECT_EQ(p->vision()->currentText(), "gpt-4o");

    // A cancelled dialog and a blank answer both end on entry 0. Staying on the custom entry would
    // leave a selection that names no model.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>("   ")}) {
        next_text = answer;
        pick(p->vision(), p->vision()->count() - 1);
        EXPECT_EQ(p->vision()->currentIndex(), 0);
        EXPECT_EQ(p->collect()["vision_model"], "");
    }
    // Two typed names, one cancelled dialog and one blank answer make four questions, the repeated
    // name included.
    EXPECT_EQ(texts_asked, 4);
    pick(p->vision(), 2);  // a plain entry asks nothing
    EXPECT_EQ(texts_asked, 4);
    // Entry 0 is the one for no vision model, so entry 2 corresponds to index 1 of the presets.
    EXPECT_EQ(p->collect()["vision_model"], cs::VISION_PRESETS()[1]);
}

// ---- overlay look ----

TEST_F(SettingsPageTest, SliderBurstSendsOneLookAfterTheLastMove) {
    auto p = page(stored());
    p->overlay_width()->slider()->setValue(600);  // no receiver yet: nothing happens
    std::vector<Json> looks;
    p->on_preview = [&](const Json& look) { looks.push_back(look); };
    // Ten moves without the event loop running in between, so a timer cannot fire among them. The
    // one look that follows must carry the last width, 700.
    for (int w = 610; w <= 700; w += 10) p->overlay_width()->slider()->setValue(w);
    EXPECT_TRUE(looks.empty()) << "sent only after the movement pauses";
    ASSERT_TRUE(test_support::eventually([&] { return !looks.empty(); }, 5000));
    // The wait above ends at the first look. This further time lets a second one arrive, so that
    // the count of one means something.
    pump(200);
    ASSERT_EQ(looks.size(), 1u);
    // The comparison covers the whole object, so a look must hold these seven keys and no others.
    // The height is 0 because automatic height is on.
    EXPECT_EQ(looks[0], (Json{{"overlay_opacity", 96},
                              {"overlay_width", 700},
                              {"overlay_font", 14},
                              {"overlay_answer_font", 34},
                              {"overlay_answer_color", "#7ee787"},
                              {"overlay_text_color", "#d5dae3"},
                              {"overlay_height", 0}}));
}

TEST_F(SettingsPageTest, EachLookControlRequestsAPreview) {
    auto p = page(stored());
    std::vector<Json> looks;
    p->on_preview = [&](const Json& look) { looks.push_back(look); };
    // Old looks are cleared before the change, so the one returned belongs to it. On a timeout the
    // result is a null Json, and the caller's comparison then fails instead of reading from an
    // empty list.
    auto sent_after = [&](const std::function<void()>& change) {
        looks.clear();
        change();
        const bool sent = test_support::eventually([&] { return !looks.empty(); }, 5000);
        return sent ? looks.back() : Json();
    };

    EXPECT_EQ(sent_after([&] { p->auto_height()->setChecked(false); })["overlay_height"], 420);
    // Nothing has changed since the last look, yet the button must send one: it asks for a preview
    // and does not depend on a difference.
    EXPECT_EQ(sent_after([&] { p->preview_button()->click(); })["overlay_height"], 420);

    // Given in capitals and expected back in small letters, on the swatch, in the look and in the
    // collected record.
    next_colour = QColor("#ABCDEF");
    EXPECT_EQ(sent_after([&] { p->answer_colour()->swatch()->click(); })["overlay_answer_color"], "#abcdef");
    EXPECT_EQ(p->answer_colour()->swatch()->text(), "#abcdef");

    EXPECT_EQ(sent_after([&] { p->text_colour()->dots()[2]->click(); })["overlay_text_color"], "#ffd166");
    EXPECT_EQ(p->text_colour()->swatch()->text(), "#ffd166");

    next_colour = QColor();  // the dialog was cancelled
    looks.clear();
    p->answer_colour()->swatch()->click();
    // Gives a look that should not be sent the time to show up; checking at once would pass even
    // if one were on its way.
    pump(150);
    EXPECT_TRUE(looks.empty());
    EXPECT_EQ(p->answer_colour()->colour(), "#abcdef");

    const Json rec = p->collect();
    EXPECT_EQ(rec["overlay_answer_color"], "#abcdef");
    EXPECT_EQ(rec["overlay_text_color"], "#ffd166");
}

// ---- saving ----

TEST_F(SettingsPageTest, EmptyEndpointOrModelIsRefused) {
    for (const char* field : {"endpoint", "model"}) {
        SCOPED_TRACE(field);
        // A new page for each round keeps the other field filled, so the refusal is caused by the
        // one blank field.
        auto p = page(stored());
        (std::string(field) == "endpoint" ? p->endpoint() : p->model())->setText("   ");
        // Queued first, because do_save() does not return until the box is closed.
        const auto seen = answer_next_box();
        p->do_save();
        EXPECT_EQ(*seen, (QStringList{"还没填完", "API 端点和模型不能为空"}));
        EXPECT_FALSE(config_written());
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(backs, 0);
    }
}

TEST_F(SettingsPageTest, EmptyKeyIsAskedAndCancelStoresNothing) {
    // Uses the loaded record without the stored key, which is what leads do_save() to its
    // question.
    auto p = page(cs::load());
    p->model()->setText("chosen-model");
    confirm_answer = false;
    p->do_save();
    EXPECT_EQ(confirms, (QStringList{"没填 Key", "没填 API Key，多数服务会调用失败。仍然保存？"}));
    EXPECT_FALSE(config_written());
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(backs, 0);

    confirm_answer = true;
    // The same page is saved again after the refusal, which shows that cancelling keeps the typed
    // model and leaves the page usable.
    p->do_save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(cs::load()["model"], "chosen-model");
    EXPECT_EQ(backs, 1);
}

TEST_F(SettingsPageTest, SaveKeepsKeysWrittenMeanwhile) {
    auto p = page(stored());
    // Other parts of the program write after the page took its copy.
    const Json papers = {{"AB12CD", {{"key", "owner"}, {"title", "期中"}, {"t", 1700000000000}}}};
    // Writes to the file behind the page's back, so the page's own copy is now out of date. Saving
    // that copy whole would wipe out these keys.
    ASSERT_TRUE(cs::update([&](Json& c) {
                    c["papers"] = papers;
                    c["device_id"] = "dev-0123456789";
                    c["region"] = Json{{"left", 5}, {"top", 6}, {"width", 700}, {"height", 300}};
                    c["overlay_width"] = 800;  // a preview stored by the host
                }).first);
    p->model()->setText("new-model");
    p->overlay_width()->slider()->setValue(640);
    p->do_save();

    // The save has to lay the controls' values over the record as it is on disk now. Papers,
    // device id and region have no control and keep the newer values, while the width goes from
    // 800 to the slider's 640.
    const Json disk = cs::load();
    EXPECT_EQ(disk["papers"], papers);
    EXPECT_EQ(disk["device_id"], "dev-0123456789");
    EXPECT_EQ(disk["region"]["width"], 700);
    EXPECT_EQ(disk["model"], "new-model");
    EXPECT_EQ(disk["api_key"], "sk-stored");
    EXPECT_EQ(disk["overlay_width"], 640) << "the controls' keys come from the controls";
    ASSERT_EQ(saved.size(), 1u);
    // The host and the page must both end up with the merged record. Keeping the older copy in
    // either place would bring the lost keys back as a problem at the next save.
    EXPECT_EQ(saved[0], disk);
    EXPECT_EQ(p->cfg(), disk);
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(confirms.isEmpty()) << "a key was there: no question";
}

TEST_F(SettingsPageTest, FailedSaveShowsTheErrorAndKeepsThePage) {
    auto p = page(stored());
    // A folder where the file should be: the write fails.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(cs::config_path())));
    const auto seen = answer_next_box();
    p->do_save();
    // The error text depends on the system, so it is only required to be there. A failed write
    // must reach neither callback, which leaves the page open with its edits.
    ASSERT_EQ(seen->size(), 2);
    EXPECT_EQ(seen->at(0), "保存失败");
    EXPECT_FALSE(seen->at(1).isEmpty());
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(backs, 0);
}

TEST_F(SettingsPageTest, AutostartChangeIsAppliedAndItsFailureOnlyWarns) {
    ASSERT_FALSE(cs::autostart_enabled());
    const QString folder = home.config_home() + "/autostart";
    {
        // The autostart folder cannot be made: a warning, and the settings
        // are saved all the same.
        test_support::write_text(folder, "not a folder");
        auto p = page(stored());
        EXPECT_FALSE(p->autostart_box()->isChecked());
        p->autostart_box()->setChecked(true);
        p->model()->setText("after-warning");
        const auto seen = answer_next_box();
        p->do_save();
        ASSERT_EQ(seen->size(), 2);
        EXPECT_EQ(seen->at(0), "开机自启设置失败");
        EXPECT_FALSE(seen->at(1).isEmpty());
        EXPECT_EQ(cs::load()["model"], "after-warning");
        EXPECT_EQ(saved.size(), 1u);
        EXPECT_EQ(backs, 1);
        // Has to go before the loop below, where switching autostart on needs a real folder in
        // this place.
        QFile::remove(folder);
    }
    // The order matters: the failed attempt left autostart off, the first round turns it on and
    // the second off again. Each new page must start with the opposite of the wanted state, though
    // stored() is called the same way each time, so the box follows the system's actual state.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        auto p = page(stored());
        EXPECT_EQ(p->autostart_box()->isChecked(), !on);
        p->autostart_box()->setChecked(on);
        p->do_save();
        EXPECT_EQ(cs::autostart_enabled(), on);
    }
}

// ---- connection test ----

class ConnectionTest : public SettingsPageTest {
protected:
    std::unique_ptr<SettingsPage> connected_page() {
        Json cfg = stored();
        cfg["base_url"] = server.base_url();
        cfg["api_key"] = server.api_key();
        cfg["model"] = "chat-model";
        return page(cfg);
    }
    // The button is disabled for as long as a test runs, so its return marks the end. It is
    // enabled beforehand as well, so this says something only after do_test() has been called.
    static bool done(const SettingsPage& p) { return p.test_button()->isEnabled(); }

    FakeChatServer server;
};

TEST_F(ConnectionTest, SuccessShowsTheReplyAndTheTime) {
    server.push(ChatReply::completion("可用"));
    auto p = connected_page();
    p->do_test();
    // do_test() returns while the request is still under way. The disabled button and the waiting
    // text must be in place by then, before the event loop runs again.
    EXPECT_FALSE(p->test_button()->isEnabled());
    EXPECT_EQ(p->test_result()->text(), "正在测试…（最多 30 秒）");
    ASSERT_TRUE(test_support::eventually([&] { return done(*p); }));
    // The duration differs from run to run, so the pattern fixes only its form, digits with two
    // decimals, and the text around it exactly.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^✅ 连接成功 · 模型回：可用 · \\d+\\.\\d\\ds$"))
                    .match(p->test_result()->text())
                    .hasMatch())
        << p->test_result()->text().toStdString();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].json["model"], "chat-model");
    EXPECT_FALSE(config_written()) << "a test stores nothing";
}

TEST_F(ConnectionTest, FailureIsShownWithoutARetry) {
    server.push(ChatReply::error_status(500, "upstream exploded"));
    server.push(ChatReply::completion("可用"));  // what a retry would get
    auto p = connected_page();
    p->do_test();
    ASSERT_TRUE(test_support::eventually([&] { return done(*p); }));
    EXPECT_EQ(p->test_result()->text(), "❌ HTTPError: 500 upstream exploded（服务那边出错了：稍后再试）");
    // The second reply is still waiting in the queue, so a retry would have turned this into a
    // success and raised the count to two.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
}

// A relay that moved its address, and one that compresses its replies, are
// working connections, as they are for the answers.
TEST_F(ConnectionTest, AMovedEndpointAndACompressedReplyStillConnect) {
    ChatReply zipped = ChatReply::completion("可用");
    zipped.gzip = true;
    server.move_from("/old/v1/chat/completions");
    server.push(zipped);
    auto p = connected_page();
    // The field holds the base address and the request path is added to it, so "/old/v1" leads to
    // the moved path registered above.
    p->endpoint()->setText(QString::fromStdString(server.url("/old/v1")));
    p->do_test();
    ASSERT_TRUE(test_support::eventually([&] { return done(*p); }));
    EXPECT_TRUE(p->test_result()->text().startsWith("✅ 连接成功 · 模型回：可用")) << p->test_result()->text().toStdString();
    // The first request meets the old path and the second goes to the new one. Only one reply was
    // queued, so answering the move does not use it up.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/v1/chat/completions");
    EXPECT_EQ(server.violations(), std::vector<std::string>{});
}

TEST_F(ConnectionTest, EmptyEndpointOrModelSendsNothing) {
    // A default reply serves as many requests as come. One sent with a blank field would thus
    // succeed and show up in the result text, rather than fail for lack of a reply.
    server.set_default(ChatReply::completion("可用"));
    auto p = connected_page();
    struct Case {
        const char* name;
        // A pointer to the getter, so that one loop body can blank either field of the page.
        QLineEdit* (SettingsPage::*field)() const;
    };
    for (const Case& c : {Case{"endpoint", &SettingsPage::endpoint}, Case{"model", &SettingsPage::model}}) {
        QLineEdit* field = (p.get()->*c.field)();
        const QString filled = field->text();
        field->clear();
        p->do_test();
        EXPECT_EQ(p->test_result()->text(), "请先填 API 端点和模型") << c.name;
        EXPECT_TRUE(p->test_button()->isEnabled()) << c.name;
        // Filled in again, the next test is the one request the server sees.
        field->setText(filled);
        const size_t before = server.requests().size();
        p->do_test();
        ASSERT_TRUE(test_support::eventually([&] { return done(*p); })) << c.name;
        EXPECT_TRUE(p->test_result()->text().startsWith("✅ 连接成功")) << c.name << " " << p->test_result()->text().toStdString();
        ASSERT_EQ(server.requests().size(), before + 1) << c.name << ": the empty test sent a request";
        EXPECT_EQ(server.requests().back().json["model"], "chat-model") << c.name;
    }
}

TEST_F(ConnectionTest, PageClosedDuringATestGoesQuietly) {
    server.push(ChatReply::stall());
    auto p = connected_page();
    p->do_test();
    // The page must go while its request is open. Without this wait it could be destroyed before
    // anything was sent, and the case would not be tested.
    ASSERT_TRUE(server.wait_for_requests(1)) << "the connection test never reached the server";
    p.reset();  // the request gives up; no result reaches the gone page
    // Runs the loop after the page is gone, so that a late callback still pointing at it would be
    // delivered here and not go unnoticed.
    pump(100);
}
