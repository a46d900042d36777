// The settings sub-page "设备" against the real service on 127.0.0.1: its
// controls, a sync from the page, the pairing QR code read back by zbarimg,
// the devices of a code, and what it stores at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "cloud_sync/auto_sync.h"
#include "cloud_sync/cloud_sync.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "pages/settings/device_texts.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/sync_devices_dialog.h"
#include "pages/settings/sync_qr_dialog.h"
#include "qr_decode.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "theme/theme.h"

namespace cs = config_store;

namespace {

// The texts in display order, so one comparison checks content, order and count together.
QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Formats in the local time zone, so the expected texts hold wherever the test runs.
QString local(long long ms, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
}

}  // namespace

// ---- texts of device records ----

TEST(DeviceTexts, NamesDetailsAndOrder) {
    const long long ts = 1766300000000;  // some afternoon in December 2025
    struct Case {
        Json device;
        QString title, entry;
        QStringList details;
    };
    // A complete record, one whose fields are there but blank or 0, and one with no fields at all.
    // The title falls back from the name to the id and then to a fixed text, and a `ts` of 0 gives
    // no date.
    const std::vector<Case> cases = {
        {{{"id", "dev-1"}, {"name", "书房"}, {"os", "Linux"}, {"ts", ts}},
         "书房",
         "书房  ·  Linux  ·  最近同步 " + local(ts, "MM-dd HH:mm"),
         {"系统：Linux", "标识：dev-1", "最近同步：" + local(ts, "yyyy-MM-dd HH:mm"), "已标记为「我的设备」"}},
        {{{"id", "dev-2"}, {"name", ""}, {"os", ""}, {"ts", 0}},
         "dev-2",
         "dev-2  ·    ·  最近同步 ",
         {"系统：未知", "标识：dev-2", "最近同步：未知", "不是「我的设备」"}},
        {Json::object(), "未命名设备", "未命名设备  ·    ·  最近同步 ",
         {"系统：未知", "标识：-", "最近同步：未知", "不是「我的设备」"}},
    };
    // The empty string is in the list on purpose: the third record has no id, and it still must
    // not count as one of the user's own devices.
    const std::vector<std::string> mine = {"dev-1", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.dump());
        EXPECT_EQ(device_texts::title(c.device), c.title);
        EXPECT_EQ(device_texts::dialog_entry(c.device), c.entry);
        EXPECT_EQ(device_texts::details(c.device, device_texts::is_mine(c.device, mine)), c.details.join('\n'));
    }

    // Newest first, a missing `ts` as 0 (last); equal times keep their order.
    const Json devices = Json::array({{{"id", "none"}},
                                      {{"id", "old"}, {"ts", 5}},
                                      {{"id", "new"}, {"ts", 9}},
                                      "not a device",
                                      {{"id", "old2"}, {"ts", 5}}});
    // The stamps are 0, 5, 9 and 5, and the plain string is dropped. That leaves 9 first, the two
    // 5s as they came ("old" before "old2"), and 0 last.
    std::vector<std::string> order;
    for (const Json& d : device_texts::newest_first(devices)) order.push_back(d["id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"new", "old", "old2", "none"}));
}

namespace server_test {
namespace {

// Runs the settings page against the service process of the base class, once for each storage
// backend. The hooks of the page are replaced, so confirmations, dialogs and opened addresses are
// answered and recorded here and nothing waits for a user. A test calls join() or use() first,
// then open_page(), and starts requests through wait_for().
class DevicesPageTest : public SyncCodeTest {
protected:
    std::string base() const { return process_->base(); }

    // Makes `device` the data folder every component of this process uses.
    void use(const std::string& device) {
        // The variable has to change before init_db(), which then opens the question bank of this
        // device. A failed ASSERT leaves only this helper; the calling test goes on with its
        // failure recorded.
        home_->set_env("APPDATA", QString::fromStdString(root() + "/" + device));
        ASSERT_TRUE(question_bank::init_db());
    }

    // A device of the user, set up with the service and a name of its own.
    void join(const std::string& device, const std::string& name, bool with_code = true) {
        // With `with_code` false the device knows the service but has neither sync code nor key,
        // the state of a user who has not paired anything yet.
        use(device);
        const auto saved = cs::update([&](Json& cfg) {
            cfg["service_base"] = base();
            cfg["api_key"] = "sk-test";
            cfg["device_name"] = name;
            if (with_code) {
                cfg["sync_code"] = code;
                cfg["sync_key"] = key;
            }
        });
        ASSERT_TRUE(saved.first) << saved.second;
    }

    // The page gets the configuration as stored at this moment. What a test writes later is not in
    // the copy handed over here, and some tests rely on that.
    std::unique_ptr<SettingsPage> open_page() {
        auto page = std::make_unique<SettingsPage>(cs::load(), theme::DARK, [](const Json&) {}, [] {});
        page->ask_confirm = [](const QString&, const QString&) { return true; };
        DevicesPage* d = page->devices();
        // Notes the title and text of each question and gives the prepared answer, which is no
        // unless a test sets `confirm_answer`.
        d->ask_confirm = [this](const QString& title, const QString& text) {
            confirms << title << text;
            return confirm_answer;
        };
        // Takes the place of running the dialog modally, which would block the test. The handler
        // works the dialog's widgets itself and returns the result code; without a handler the
        // dialog counts as cancelled.
        d->run_dialog = [this](QDialog& dialog) { return answer_dialog ? answer_dialog(dialog) : int(QDialog::Rejected); };
        d->open_url = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        QObject::connect(d, &DevicesPage::finished, [this] { ++finished; });
        return page;
    }

    // Runs `start` and waits until the page has shown what came back.
    bool wait_for(const std::function<void()>& start) {
        // The count is taken before `start` runs, so a result that arrives while `start` is still
        // running is not missed.
        const int before = finished;
        start();
        return test_support::eventually([&] { return finished > before; }, 30000);
    }

    QStringList confirms;
    bool confirm_answer = false;
    std::function<int(QDialog&)> answer_dialog;
    std::vector<std::string> opened;
    int finished = 0;
};

TEST_P(DevicesPageTest, TheSecondSubPageWithItsControls) {
    join("a", "书房");
    // Has to be stored before the page is opened, since the state label is checked without any
    // sync having run.
    cs::update([](Json& c) { c["sync_last"] = "12-20 09:15 已同步"; });
    auto page = open_page();
    ASSERT_EQ(page->sub_nav()->item(1)->text(), "设备");
    EXPECT_TRUE(page->stack()->widget(1)->isAncestorOf(page->devices()));
    DevicesPage* d = page->devices();
    EXPECT_EQ(d->sync_code()->text().toStdString(), code);
    EXPECT_EQ(d->sync_key()->text().toStdString(), key);
    EXPECT_EQ(d->sync_key()->echoMode(), QLineEdit::Password);
    // Shown to copy it, masked again once the sub-page is left.
    page->show();
    // The second row is this sub-page. Leaving it for the first row is what masks the key again,
    // with no second click on the button.
    page->sub_nav()->setCurrentRow(1);
    d->show_key()->click();
    EXPECT_EQ(d->sync_key()->echoMode(), QLineEdit::Normal);
    page->sub_nav()->setCurrentRow(0);
    EXPECT_EQ(d->sync_key()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->sync_code()->placeholderText(), "8 位同步码，例：q7w2ne9k");
    EXPECT_EQ(d->sync_key()->placeholderText(), "新建同步码时自动生成，写入/读取都要它");
    EXPECT_EQ(d->sync_state()->text(), "12-20 09:15 已同步");
    EXPECT_TRUE(d->sync_auto()->isChecked()) << "missing counts as on";
    EXPECT_EQ(d->sync_auto()->text(), "启动时自动同步（每 10 分钟再同步一次）");
    QStringList buttons;
    for (QPushButton* b : {d->new_code_button(), d->sync_button(), d->web_button(), d->qr_button(), d->devices_button(),
                           d->refresh_button(), d->mark_button()}) {
        buttons << b->text();
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor) << b->text().toStdString();
    }
    EXPECT_EQ(buttons, (QStringList{"新建同步码", "立即同步", "网页版", "二维码配对", "设备", "刷新", "设为本机设备"}));
    EXPECT_EQ(d->sync_button()->objectName(), "primary");
    EXPECT_EQ(d->device_list()->count(), 0) << "empty until 刷新";
    EXPECT_EQ(d->device_title()->text(), "还没同步过");
    EXPECT_EQ(d->device_details()->text(), "点一次「立即同步」，这里会列出这台设备的系统、标识、最近同步时间。");

    // "常规" points the way here.
    bool hint = false;
    for (const QLabel* label : page->stack()->widget(0)->findChildren<QLabel*>())
        hint = hint || label->text() == "云同步 / 设备配对 / 设备管理 → 左侧「设备」";
    EXPECT_TRUE(hint);

    // Without a stored sync the state says so.
    join("b", "笔记本", false);
    // Here the stored code is missing as well as `sync_last`. The temporary page lives until the
    // end of the statement, long enough for its label to be read.
    EXPECT_EQ(open_page()->devices()->sync_state()->text(), "尚未同步");
}

// What the buttons say before any request, and that none is made.
TEST_P(DevicesPageTest, MissingValuesStopBeforeAnyRequest) {
    join("a", "书房", false);
    auto page = open_page();
    DevicesPage* d = page->devices();
    // Only the code is filled in; the key field is still empty because the device joined without
    // one, and that alone stops the sync.
    d->sync_code()->setText(code.c_str());
    d->do_sync_now();
    EXPECT_EQ(d->sync_state()->text(), "先填同步码和密钥");
    EXPECT_FALSE(d->busy());

    // Blanks alone count as no code.
    d->sync_code()->setText("  ");
    d->do_sync_qr();
    EXPECT_EQ(d->sync_state()->text(), "先生成/填入同步码");
    bool dialog_opened = false;
    // The assignment both sets the flag and yields true, which becomes 1, the value of
    // QDialog::Accepted.
    answer_dialog = [&](QDialog&) { return dialog_opened = true; };
    // A QR code holds at most 2953 bytes, and 3000 letters exceed that before the address is even
    // added. The failure has to show in the state label with no dialog opened.
    d->sync_code()->setText(QString(3000, 'a'));  // more than a QR code holds
    d->do_sync_qr();
    EXPECT_TRUE(d->sync_state()->text().startsWith("生成二维码失败：")) << d->sync_state()->text().toStdString();
    EXPECT_FALSE(dialog_opened);
    d->sync_code()->clear();
    d->do_sync_devices();
    EXPECT_EQ(d->sync_state()->text(), "先点一次「立即同步」，再来看设备");
    EXPECT_FALSE(d->busy());

    // With an empty code the address has no fragment. With one, the blanks around it are removed
    // and it goes behind the "#".
    d->open_sync_web();
    d->sync_code()->setText(" ab12cd34 ");
    d->open_sync_web();
    EXPECT_EQ(opened, (std::vector<std::string>{base() + "/sync.html", base() + "/sync.html#ab12cd34"}));
}

TEST_P(DevicesPageTest, ANewCodeFillsTheFieldsAndStoresNothing) {
    join("a", "书房", false);
    auto page = open_page();
    DevicesPage* d = page->devices();
    // `confirm_answer` is still false, so if the page did ask here, no code would be made and the
    // wait would fail.
    ASSERT_TRUE(wait_for([&] { d->do_sync_new(); }));
    EXPECT_TRUE(confirms.isEmpty()) << "no code yet: nothing to ask";
    EXPECT_EQ(d->sync_state()->text(), "已生成新同步码（记得保存设置）");
    const QString made = d->sync_code()->text();
    EXPECT_FALSE(made.isEmpty());
    EXPECT_FALSE(d->sync_key()->text().isEmpty());
    EXPECT_EQ(cs::key::sync_code(cs::load()), "") << "only a save or a sync stores it";

    // With a code there, it asks first; "取消" keeps both fields.
    const QString old_key = d->sync_key()->text();
    // Called without wait_for() because a refused confirmation ends the action on the spot: no
    // request starts, and busy() is false straight away.
    d->do_sync_new();
    EXPECT_EQ(confirms, (QStringList{"新建同步码", "现在已经有同步码了，新建会换成一套全新的（旧数据不丢，但两端都要重填）。继续？"}));
    EXPECT_FALSE(d->busy());
    EXPECT_EQ(d->sync_code()->text(), made);
    EXPECT_EQ(d->sync_key()->text(), old_key);

    // The service gone: the failure's own words.
    stop_service();
    confirm_answer = true;
    // This time the question is answered with yes, so the request really goes out and fails. The
    // wait works because `finished` is emitted for failures too, and the code already in the field
    // stays.
    ASSERT_TRUE(wait_for([&] { d->do_sync_new(); }));
    EXPECT_TRUE(d->sync_state()->text().startsWith("新建失败：ConnectionError: ")) << d->sync_state()->text().toStdString();
    EXPECT_EQ(d->sync_code()->text(), made);
}

// A sync from the page shows its outcome and stores it at once onto the
// stored record; a wrong key says so and stores nothing.
TEST_P(DevicesPageTest, SyncNowShowsTheResultAndStoresIt) {
    join("a", "书房", false);
    // Saved on this device before it syncs, so it is the one question the other device receives at
    // the end of the test.
    ASSERT_TRUE(question_bank::save("页面同步的一道题：二加二？", "答案：4"));
    auto page = open_page();
    DevicesPage* d = page->devices();
    // The leading blank has to be gone by the time the code is used and stored; the stored value
    // is compared with the plain code further down.
    d->sync_code()->setText(QString::fromStdString(" " + code));
    d->sync_key()->setText(QString::fromStdString("wrong" + key));
    // The wrong key goes first, while nothing is stored yet, so any trace of a sync in the
    // configuration would have come from the failed one.
    ASSERT_TRUE(wait_for([&] { d->do_sync_now(); }));
    EXPECT_EQ(d->sync_state()->text(), "同步密钥不对");
    const Json untouched = cs::load();
    EXPECT_FALSE(untouched.contains("sync_last"));
    EXPECT_EQ(cs::key::sync_code(untouched), "");

    d->sync_key()->setText(QString::fromStdString(key));
    // Written meanwhile by another part of the program: the store keeps it.
    cs::update([](Json& c) { c["region"] = {{"left", 5}, {"top", 6}, {"width", 70}, {"height", 80}}; });
    bool waiting_shown = false;
    // The waiting text and the disabled button are read right after do_sync_now() returns, before
    // the event loop can deliver the result. Later they would already be replaced.
    ASSERT_TRUE(wait_for([&] {
        d->do_sync_now();
        waiting_shown = d->sync_state()->text() == "同步中…" && !d->sync_button()->isEnabled();
    }));
    EXPECT_TRUE(waiting_shown);
    EXPECT_TRUE(d->sync_button()->isEnabled());
    // All three counts are about what came in. The service held nothing for this code, so they are
    // zero although this device's question went up.
    EXPECT_EQ(d->sync_state()->text(), "同步完成：新增 0、更新 0、历史 +0");

    const Json stored = cs::load();
    EXPECT_EQ(cs::key::sync_code(stored), code);
    EXPECT_EQ(cs::key::sync_key(stored), key);
    EXPECT_TRUE(QString::fromStdString(cs::key::sync_last(stored)).endsWith(" 已同步"));
    ASSERT_EQ(cs::key::sync_devices(stored).size(), 1u);
    EXPECT_EQ(cs::key::sync_devices(stored)[0]["name"], "书房");
    EXPECT_EQ(stored["region"]["left"], 5);
    EXPECT_FALSE(cs::key::device_id(stored).empty()) << "the sync's own writes stay";
    // The page's copy has to follow the store, or a later save from the page would work with an
    // outdated device list.
    EXPECT_EQ(cs::key::sync_devices(page->cfg()), cs::key::sync_devices(stored));

    // On the other device the question arrived.
    join("b", "笔记本");
    // The new device starts with an empty bank, so the count of 1 is the question saved on the
    // first device.
    EXPECT_EQ(cloud_sync::sync_now()["added"], 1);
}

// The window's background sync and the page's never merge at once: the
// history lines another device sent are appended once.
TEST_P(DevicesPageTest, APageSyncWaitsForTheBackgroundOne) {
    join("b", "笔记本");
    // The one history line exists only on device b and reaches the service with this sync, so
    // device a has exactly one line to fetch.
    cs::append_history(cs::history_entry("别的设备上答过的题", "答案：A", 0));
    ASSERT_EQ(cloud_sync::sync_now()["ok"], true);

    join("a", "书房");
    Json record = cs::load();
    AutoSync::Host host;
    // The host hands out a reference to `record`, which is declared before `background` and so
    // outlives it.
    host.cfg = [&record]() -> const Json& { return record; };
    host.log = [](const QString&) {};
    AutoSync background(std::move(host));
    auto page = open_page();
    // Both syncs are started back to back, so they overlap unless one waits. Two merges at once
    // would both find the line missing and append it twice, giving 2 lines in place of 1.
    ASSERT_TRUE(wait_for([&] {
        background.run_once();
        page->devices()->do_sync_now();
    }));
    // wait_for() only saw the page finish. The background sync must be done as well before the
    // history is counted, or a second line could still be on its way.
    ASSERT_TRUE(test_support::eventually([&] { return !background.busy() && !page->devices()->busy(); }, 30000));
    EXPECT_EQ(cs::load_history(100).size(), 1u);
}

TEST_P(DevicesPageTest, ThePairingCodeReadsBackToTheAddress) {
    join("a", "书房");
    auto page = open_page();
    DevicesPage* d = page->devices();
    struct Case {
        std::string key;
        std::string address;
    };
    // With an empty key the address still carries "&key=" with nothing behind it.
    const Case cases[] = {
        {key, base() + "/sync.html?code=" + code + "&key=" + key},
        {"", base() + "/sync.html?code=" + code + "&key="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        d->sync_key()->setText(QString::fromStdString(c.key));
        std::string decoded, shown_code, hint_after_copy;
        QString title;
        // Plays the user while the dialog is open: reads the picture and labels, copies the link,
        // then closes. What is needed later is copied into locals, since the dialog is not
        // available after do_sync_qr().
        answer_dialog = [&](QDialog& dialog) {
            // A cast to a reference throws when another kind of dialog is opened, so the test
            // can't go on with the wrong one.
            auto& qr = dynamic_cast<SyncQrDialog&>(dialog);
            title = qr.windowTitle();
            const QPixmap picture = qr.picture()->pixmap(Qt::ReturnByValue);
            EXPECT_LE(std::max(picture.width(), picture.height()), 280);
            // The shown picture is turned into a PNG in memory, so the decoder reads the very
            // pixels a phone would see, at the size they are shown.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            decoded = test_support::qr_decoded(png);
            shown_code = qr.code_label()->text().toStdString();
            EXPECT_EQ(qr.hint()->text(), "用手机相机/微信扫一下：\n自动打开网页版题库，并带上你的同步码");
            EXPECT_EQ(qr.warning()->text(), "⚠️ 二维码里带着写入密钥：只给自己手机扫，别发给别人");
            qr.copy_button()->click();
            hint_after_copy = qr.hint()->text().toStdString();
            qr.close_button()->click();
            // The close button has set the result, which is passed on the way a modal run would
            // return it.
            return qr.result();
        };
        d->do_sync_qr();
        EXPECT_EQ(title, "手机扫码配对");
        EXPECT_EQ(decoded, c.address);
        EXPECT_EQ(shown_code, "同步码：" + code);
        EXPECT_EQ(hint_after_copy, "链接已复制 ✓");
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.address);
    }
}

// The devices of the code as the service reports them, marks stored at once
// and kept by a later save of the settings page.
TEST_P(DevicesPageTest, DevicesListedMarkedAndKeptBySaves) {
    join("a", "书房");
    ASSERT_EQ(cloud_sync::sync_now()["ok"], true);
    // Read after the sync, which is what gives the device its id.
    const std::string id_a = cs::key::device_id(cs::load());
    join("b", "<b>笔记本</b>");  // a name is text, never markup
    ASSERT_EQ(cloud_sync::sync_now()["ok"], true);
    const std::string id_b = cs::key::device_id(cs::load());

    use("a");
    // Saved after both syncs, so the one question counted below can't have come from them.
    ASSERT_TRUE(question_bank::save("设备页统计用的题", "答案：1"));
    auto page = open_page();
    // Opened before any mark; its save comes last.
    auto stale = open_page();
    DevicesPage* d = page->devices();
    ASSERT_TRUE(wait_for([&] { d->refresh_devices(); }));
    // b synced after a: the service's list, newest first.
    EXPECT_EQ(rows(d->device_list()), (QStringList{"<b>笔记本</b>", "书房"}));
    EXPECT_EQ(d->device_list()->currentRow(), 0);
    EXPECT_EQ(d->device_title()->text(), "<b>笔记本</b>");
    EXPECT_EQ(d->device_title()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(d->device_details()->text().contains(QString::fromStdString("标识：" + id_b)));
    EXPECT_EQ(rows(d->content_list()), (QStringList{"题库：1 题", "搜题记录：0 条", "组卷试卷：0 份"}));
    EXPECT_EQ(cs::key::sync_devices(cs::load()).size(), 2u) << "the fetched list is stored";

    // Row 1 is device a. Marking it rebuilds the row text with its suffix, and the selection has
    // to stay on the same row, or the next click would mark another device.
    d->device_list()->setCurrentRow(1);
    d->mark_dev_mine();
    EXPECT_EQ(cs::key::sync_mine(cs::load()), (std::vector<std::string>{id_a}));
    EXPECT_EQ(rows(d->device_list()), (QStringList{"<b>笔记本</b>", "书房 · 我的"}));
    EXPECT_EQ(d->device_list()->currentRow(), 1);
    EXPECT_TRUE(d->device_details()->text().endsWith("已标记为「我的设备」"));
    d->device_list()->setCurrentRow(0);
    d->mark_dev_mine();
    d->mark_dev_mine();  // twice on one device: as it was
    EXPECT_EQ(cs::key::sync_mine(cs::load()), (std::vector<std::string>{id_a}));

    // The dialog: newest first, ticked as marked; 取消 changes nothing.
    std::vector<QString> entries;
    // Notes the entries first and only then ticks the first one, so the list shows the state as
    // opened. The tick is made and then cancelled, so it must not reach the store.
    answer_dialog = [&](QDialog& dialog) {
        auto& list = dynamic_cast<SyncDevicesDialog&>(dialog);
        for (int i = 0; i < list.list()->count(); ++i)
            entries.push_back(list.list()->item(i)->text() + (list.list()->item(i)->checkState() == Qt::Checked ? "✓" : ""));
        list.list()->item(0)->setCheckState(Qt::Checked);
        return int(QDialog::Rejected);
    };
    d->do_sync_devices();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].startsWith("<b>笔记本</b>  ·  ") && !entries[0].endsWith("✓")) << entries[0].toStdString();
    EXPECT_TRUE(entries[1].startsWith("书房  ·  ") && entries[1].endsWith("✓")) << entries[1].toStdString();
    EXPECT_EQ(cs::key::sync_mine(cs::load()), (std::vector<std::string>{id_a}));

    struct Tick {
        bool first, second;
        std::vector<std::string> mine;
        const char* state;
    };
    // The first entry is device b and the second device a, and the ids are stored in that order.
    // The middle case clears all marks; the last leaves b alone, which the saves below have to
    // keep.
    const Tick ticks[] = {
        {true, true, {id_b, id_a}, "已记住 2 台我的设备"},
        {false, false, {}, "已记住 0 台我的设备"},
        {true, false, {id_b}, "已记住 1 台我的设备"},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.state);
        // The dialog runs inside do_sync_devices(), so `t` is still the current entry when the
        // handler reads it.
        answer_dialog = [&t](QDialog& dialog) {
            auto& list = dynamic_cast<SyncDevicesDialog&>(dialog);
            list.list()->item(0)->setCheckState(t.first ? Qt::Checked : Qt::Unchecked);
            list.list()->item(1)->setCheckState(t.second ? Qt::Checked : Qt::Unchecked);
            list.save_button()->click();
            return list.result();
        };
        d->do_sync_devices();
        EXPECT_EQ(d->sync_state()->text(), t.state);
        // Both places are checked: the store, and the page's own copy that its next save works
        // with.
        EXPECT_EQ(cs::key::sync_mine(cs::load()), t.mine);
        EXPECT_EQ(cs::key::sync_mine(page->cfg()), t.mine);
    }

    // Saves of this page and of one opened before the marks keep them.
    page->do_save();
    // Saves last, from a copy made before there were marks. The marks survive only if a save takes
    // them from the store and not from the page's copy.
    stale->do_save();
    EXPECT_EQ(cs::key::sync_mine(cs::load()), (std::vector<std::string>{id_b}));
    EXPECT_EQ(cs::key::sync_devices(cs::load()).size(), 2u);
    // The host's older copy does not bring back the older marks either.
    stale->set_cfg(Json::object());
    EXPECT_EQ(cs::key::sync_mine(stale->cfg()), (std::vector<std::string>{id_b}));

    // A wrong key: the list stays, the state says why.
    d->sync_key()->setText("wrong");
    ASSERT_TRUE(wait_for([&] { d->refresh_devices(); }));
    EXPECT_EQ(d->sync_state()->text(), "刷新设备失败：同步密钥不对");
    EXPECT_EQ(d->device_list()->count(), 2);
}

TEST_P(DevicesPageTest, NoDevicesYet) {
    join("a", "书房", false);
    auto page = open_page();
    DevicesPage* d = page->devices();
    // Called without wait_for(), as the page answers on the spot when there is no code.
    d->refresh_devices();
    ASSERT_EQ(d->device_list()->count(), 1);
    EXPECT_EQ(d->device_list()->item(0)->text(), "（还没有设备）先点上面的「立即同步」");
    // The row is a hint and not a device. Since it can't be selected, marking finds no device and
    // must not even write an empty `sync_mine`.
    EXPECT_EQ(d->device_list()->item(0)->flags() & Qt::ItemIsSelectable, Qt::NoItemFlags);
    EXPECT_EQ(d->device_title()->text(), "还没同步过");
    EXPECT_EQ(d->device_details()->text(), "同步一次后，云端登记的设备会出现在这里。");
    EXPECT_EQ(d->content_list()->count(), 0);
    d->mark_dev_mine();
    EXPECT_FALSE(cs::load().contains("sync_mine"));
    EXPECT_FALSE(d->busy()) << "no code: nothing to fetch";
}

// Each test above runs once per backend, with the backend's name as its suffix. GoogleTest needs
// these names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Storage, DevicesPageTest, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server_test
