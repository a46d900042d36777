/*
 * Runs cloud sync for the settings page: making a code, syncing, pairing by QR code and keeping
 * the device list. The requests are three separate jobs whose callbacks re-enable their button and
 * emit finished. What has to last goes through store(), which changes the saved configuration and
 * then copies the named entries into cfg_. show_devices() draws the list from cfg_ and keeps the
 * sorted records in shown_, which the rows point into by index, so cfg_ has to be up to date
 * before a redraw.
 */
#include "pages/settings/devices_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "cloud_sync/cloud_sync.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "pages/settings/device_texts.h"
#include "pages/settings/sync_devices_dialog.h"
#include "pages/settings/sync_qr_dialog.h"
#include "qr_code/qr_code.h"
#include "question_bank/question_bank.h"
#include "widgets/dark_box.h"

namespace {

namespace key = config_store::key;

// The role under which a row keeps its index in shown_. The placeholder row carries no such value,
// which is how the handlers tell it from a device.
constexpr int kRecordRole = Qt::UserRole;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Hands the card's layout back through `body`, so the caller can go on adding below the heading.
// The frame is made without a parent and gets one when it is added to the page's layout.
QFrame* card_frame(QVBoxLayout*& body, const QString& title, int spacing) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, 14);
    body->setSpacing(spacing);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    body->addWidget(heading);
    return frame;
}

QLabel* sub_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sub"));
    label->setWordWrap(true);
    return label;
}

// Labels that show what the service or the user sent: never read as rich text.
QLabel* plain_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The field takes the spare width; `extra`, when given, stands after it at its own size.
QHBoxLayout* field_row(const QString& label, QWidget* field, QWidget* extra = nullptr) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* name = new QLabel(label);
    name->setMinimumWidth(64);
    row->addWidget(name);
    row->addWidget(field, 1);
    if (extra) row->addWidget(extra);
    return row;
}

QPushButton* hand_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Reads `msg`, where the sync and device results carry their text. The result of a new code has it
// under `message` and is read in do_sync_new itself.
QString message_of(const Json& result) { return q(json::str_of(result, "msg")); }

// A job that threw: the message its result carries.
Json job_failed() { return Json{{"ok", false}, {"msg", "程序内部出错，详情见 error.log"}}; }

// An unknown count is written as "-", so a source that cannot be read is not mistaken for an empty
// one: "题库：- 题" against "题库：0 题".
QString count_line(const char* label, long long count, bool known, const char* unit) {
    return QString::fromUtf8(label) + (known ? QString::number(count) : QStringLiteral("-")) + QString::fromUtf8(unit);
}

}  // namespace

DevicesPage::DevicesPage(Json& cfg, QWidget* parent) : QWidget(parent), cfg_(cfg), shown_(Json::array()) {
    // The handlers reach the confirmation, the dialogs and the browser through these three
    // functions, so replacing one changes how the page asks or opens without touching a handler.
    ask_confirm = [this](const QString& title, const QString& text) { return ask_yes(this, title, text); };
    run_dialog = [](QDialog& dialog) { return dialog.exec(); };
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    QVBoxLayout* sync = nullptr;
    QFrame* sync_card = card_frame(sync, QStringLiteral("云同步（题库 / 搜题记录 / 试卷）"), 10);
    sync->addWidget(sub_label(QStringLiteral(
        "两端（或多端）填同一个同步码，就能拿到同一份题库和搜题记录。新设备直接输码；没装 App 的手机可以用网页版。\n"
        "同步码和密钥保存在本机，填一次就行，之后自动同步；换设备时把这两个值填过去即可。")));
    // The fields start from cfg_, but typing in them does not change it here. Requests read the
    // fields, and a sync that succeeds stores the two values it used.
    code_ = new QLineEdit(q(key::sync_code(cfg_)));
    code_->setPlaceholderText(QStringLiteral("8 位同步码，例：q7w2ne9k"));
    key_ = new QLineEdit(q(key::sync_key(cfg_)));
    key_->setPlaceholderText(QStringLiteral("新建同步码时自动生成，写入/读取都要它"));
    // A write key on screen is masked like the model key; "显示" shows it
    // for copying to another device.
    key_->setEchoMode(QLineEdit::Password);
    show_key_ = new QPushButton(QStringLiteral("显示"));
    show_key_->setCheckable(true);
    show_key_->setFixedWidth(60);
    // The echo mode follows the button's state, so hideEvent can mask the key just by unchecking
    // the button.
    connect(show_key_, &QPushButton::toggled, key_,
            [this](bool on) { key_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    sync->addLayout(field_row(QStringLiteral("同步码"), code_));
    sync->addLayout(field_row(QStringLiteral("同步密钥"), key_, show_key_));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    new_code_ = hand_button(QStringLiteral("新建同步码"));
    sync_ = hand_button(QStringLiteral("立即同步"));
    sync_->setObjectName(QStringLiteral("primary"));
    web_ = hand_button(QStringLiteral("网页版"));
    qr_ = hand_button(QStringLiteral("二维码配对"));
    devices_ = hand_button(QStringLiteral("设备"));
    for (QPushButton* b : {new_code_, sync_, web_, qr_, devices_}) buttons->addWidget(b);
    buttons->addStretch(1);
    sync->addLayout(buttons);
    // On a line of its own: beside five buttons a result would not fit the
    // window's usual width.
    const std::string last = key::sync_last(cfg_);
    state_ = plain_label(last.empty() ? QStringLiteral("尚未同步") : q(last));
    state_->setObjectName(QStringLiteral("sub"));
    state_->setWordWrap(true);
    sync->addWidget(state_);

    auto_ = new QCheckBox(QStringLiteral("启动时自动同步（每 10 分钟再同步一次）"));
    auto_->setChecked(key::sync_auto(cfg_));
    sync->addWidget(auto_);
    page->addWidget(sync_card);

    QVBoxLayout* dev = nullptr;
    QFrame* dev_card = card_frame(dev, QStringLiteral("设备"), 8);
    dev->addWidget(sub_label(QStringLiteral(
        "同一个同步码下的设备都会出现在左边；点一台看它的详情和同步内容。左右两栏各自滚动，拖右边不会带着左边跑。")));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    device_list_ = new QListWidget;
    device_list_->setFixedWidth(232);
    device_list_->setMinimumHeight(180);
    columns->addWidget(device_list_);
    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    device_title_ = plain_label(QStringLiteral("还没同步过"));
    device_title_->setStyleSheet(QStringLiteral("font-size:14px;font-weight:600;"));
    device_title_->setWordWrap(true);
    device_details_ = plain_label(QStringLiteral("点一次「立即同步」，这里会列出这台设备的系统、标识、最近同步时间。"));
    device_details_->setObjectName(QStringLiteral("sub"));
    device_details_->setWordWrap(true);
    content_list_ = new QListWidget;
    content_list_->setMinimumHeight(120);
    right->addWidget(device_title_);
    right->addWidget(device_details_);
    auto* content = new QLabel(QStringLiteral("同步内容"));
    content->setObjectName(QStringLiteral("sub"));
    right->addWidget(content);
    right->addWidget(content_list_, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    refresh_ = hand_button(QStringLiteral("刷新"));
    mark_ = hand_button(QStringLiteral("设为本机设备"));
    actions->addWidget(refresh_);
    actions->addWidget(mark_);
    actions->addStretch(1);
    right->addLayout(actions);
    columns->addLayout(right, 1);
    dev->addLayout(columns, 1);
    page->addWidget(dev_card, 1);

    connect(new_code_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, do_sync_new));
    connect(sync_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, do_sync_now));
    connect(web_, &QPushButton::clicked, this, [this] { open_sync_web(); });
    connect(qr_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, do_sync_qr));
    connect(devices_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, do_sync_devices));
    connect(refresh_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, refresh_devices));
    connect(mark_, &QPushButton::clicked, this, SAFE_SLOT(this, DevicesPage, mark_dev_mine));
    // The details beside the list are filled by this signal: show_devices() sets the current row
    // and leaves the rest to on_dev_pick().
    connect(device_list_, &QListWidget::currentRowChanged, this,
            crash_log::safe_slot("DevicesPage.on_dev_pick", this, &DevicesPage::on_dev_pick));
}

DevicesPage::~DevicesPage() {
    // Each request gives up within a fraction of a second once told to; the
    // program waits for them when quitting.
    for (const jobs::Job& job : {syncing_, making_, fetching_}) job.cancel();
}

// True while at least one of the three jobs runs. Each action tests its own job alone, so a sync,
// a new code and a refresh may overlap.
bool DevicesPage::busy() const { return syncing_.running() || making_.running() || fetching_.running(); }

// Unchecking fires toggled, which masks the key again, so it is not in plain view when the page is
// next shown.
void DevicesPage::hideEvent(QHideEvent* event) {
    show_key_->setChecked(false);
    QWidget::hideEvent(event);
}

// Both readers trim, so blanks around a pasted value do not reach a request; the field itself
// keeps them.
std::string DevicesPage::code_text() const { return code_->text().trimmed().toStdString(); }
std::string DevicesPage::key_text() const { return key_->text().trimmed().toStdString(); }

// Runs `change` on the stored configuration and, once that is saved, copies the entries named in
// `keys` into cfg_. Other entries of cfg_ stay as they are, including values not saved yet. A key
// that `change` sets but `keys` leaves out would be saved while cfg_ keeps the old value. On
// failure cfg_ is untouched, the state line gives the reason and the result is false, so callers
// can skip their redraw.
bool DevicesPage::store(const std::vector<const char*>& keys, const std::function<void(Json&)>& change) {
    Json saved;
    const auto [ok, message] = config_store::update(change, &saved);
    if (!ok) {
        state_->setText(QStringLiteral("保存失败：") + q(message));
        return false;
    }
    // A key that the saved record lacks is skipped, not removed from cfg_.
    for (const char* k : keys)
        if (saved.contains(k)) cfg_[k] = saved[k];
    return true;
}

// ---- sync code and sync ----

void DevicesPage::do_sync_new() {
    if (making_.running()) return;
    // The question comes up only when the code field is filled, as an empty one has nothing to
    // replace.
    if (!code_text().empty() &&
        !ask_confirm(QStringLiteral("新建同步码"),
                     QStringLiteral("现在已经有同步码了，新建会换成一套全新的（旧数据不丢，但两端都要重填）。继续？")))
        return;
    new_code_->setEnabled(false);
    state_->setText(QStringLiteral("正在新建同步码…"));
    // The worker gets a record of its own, so it does not read cfg_ while the GUI thread may
    // change it.
    const Json rec = config_store::load();
    making_ = jobs::run<Json>(
        this, [rec](const jobs::Token& token) { return cloud_sync::new_sync_code(rec, [token] { return token.cancelled(); }); },
        [this](const Json& made) {
            new_code_->setEnabled(true);
            const std::string code = json::str_of(made, "code");
            // An ok without a code counts as a failure too, so the fields are not overwritten with
            // an empty code.
            if (!json::bool_of(made, "ok") || code.empty()) {
                const std::string message = json::str_of(made, "message");
                state_->setText(QStringLiteral("新建失败：") + (message.empty() ? QStringLiteral("网络不通") : q(message)));
            } else {
                // Only the fields change; this callback stores nothing, which is why the message
                // reminds the user to save.
                code_->setText(q(code));
                key_->setText(q(json::str_of(made, "key")));
                state_->setText(QStringLiteral("已生成新同步码（记得保存设置）"));
            }
            emit finished();
        },
        Json{{"ok", false}, {"message", "程序内部出错，详情见 error.log"}});
}

void DevicesPage::do_sync_now() {
    if (syncing_.running()) return;
    const std::string code = code_text();
    const std::string k = key_text();
    if (code.empty() || k.empty()) {
        state_->setText(QStringLiteral("先填同步码和密钥"));
        return;
    }
    // The stored record, so papers published since the page opened are sent too.
    Json rec = config_store::load();
    // The fields win over the stored values, so a code that was just typed can be synced before it
    // has been saved.
    rec["sync_code"] = code;
    rec["sync_key"] = k;
    sync_->setEnabled(false);
    state_->setText(QStringLiteral("同步中…"));
    // A background sync under way goes first: syncs of the process run one at a time.
    syncing_ = jobs::run<Json>(
        this,
        [rec](const jobs::Token& token) {
            try {
                // A std::exception becomes a result with its own text in `msg`; the general text
                // of job_failed() is left for whatever else is thrown.
                return cloud_sync::sync_now(rec, [token] { return token.cancelled(); });
            } catch (const std::exception& e) {
                return Json{{"ok", false}, {"msg", e.what()}};
            }
        },
        [this, code, k](const Json& result) {
            sync_->setEnabled(true);
            // Success and failure both put their message here. It is set before store(), so a
            // failed save can replace it with its own reason.
            state_->setText(message_of(result));
            if (json::bool_of(result, "ok")) {
                const Json devices = result.contains("devices") ? result["devices"] : Json::array();
                // The values this sync used, not what the fields hold by now.
                store({"sync_code", "sync_key", "sync_last", "sync_devices", "papers"}, [&](Json& stored) {
                    // `papers` is among the keys although nothing here sets it: store() thereby
                    // brings into cfg_ the papers that were saved since the page opened.
                    stored["sync_code"] = code;
                    stored["sync_key"] = k;
                    stored["sync_last"] =
                        QDateTime::currentDateTime().toString(QStringLiteral("MM-dd HH:mm 已同步")).toStdString();
                    // An empty or malformed list does not wipe the devices known so far.
                    if (devices.is_array() && !devices.empty()) stored["sync_devices"] = devices;
                });
            }
            emit finished();
        },
        job_failed());
}

void DevicesPage::open_sync_web() {
    // The code comes from the field, so one that was just typed or made can be opened before it is
    // saved.
    open_url(QUrl(q(cloud_sync::web_page(key::service_base(cfg_), code_text()))));
}

void DevicesPage::do_sync_qr() {
    const std::string code = code_text();
    if (code.empty()) {
        state_->setText(QStringLiteral("先生成/填入同步码"));
        return;
    }
    // Only the code is required here; the key is passed along even when it is empty.
    const std::string address = cloud_sync::pairing_address(key::service_base(cfg_), code, key_text());
    const QImage picture = qr_code::image(address);
    // A null picture means the address did not fit into a QR code, so no dialog is opened.
    if (picture.isNull()) {
        state_->setText(QStringLiteral("生成二维码失败：地址太长，二维码装不下"));
        return;
    }
    // The dialog lives on the stack, so whatever stands in for run_dialog must be done with it
    // when it returns.
    SyncQrDialog dialog(q(address), q(code), picture, this);
    run_dialog(dialog);
}

// ---- devices ----

void DevicesPage::do_sync_devices() {
    const Json devices = key::sync_devices(cfg_);
    // The dialog works on the devices of the last stored list and does not ask the service itself.
    if (devices.empty()) {
        state_->setText(QStringLiteral("先点一次「立即同步」，再来看设备"));
        return;
    }
    SyncDevicesDialog dialog(devices, key::sync_mine(cfg_), this);
    if (run_dialog(dialog) != QDialog::Accepted) return;
    // The ticks replace the whole sync_mine list; they are not added to it. Leaving the dialog any
    // other way than by accepting it keeps the old marks.
    const std::vector<std::string> ticked = dialog.ticked();
    if (!store({"sync_mine"}, [&](Json& stored) { stored["sync_mine"] = ticked; })) return;
    state_->setText(QStringLiteral("已记住 %1 台我的设备").arg(ticked.size()));
    // Drawn again because the rows and the details both show which devices are marked.
    show_devices(device_list_->currentRow());
}

// Shows at once what cfg_ holds and then asks the service, whose answer redraws the list when it
// brings devices. Without a code or a key just the first half happens.
void DevicesPage::refresh_devices() {
    show_devices(device_list_->currentRow());
    fetch_devices();
}

// Rebuilds the list and shown_ together, so that the index in each row fits the records. Clearing
// the list loses the current row, so callers read it beforehand and pass it in as `row`.
void DevicesPage::show_devices(int row) {
    device_list_->clear();
    shown_ = device_texts::newest_first(key::sync_devices(cfg_));
    if (shown_.empty()) {
        auto* none = new QListWidgetItem(QStringLiteral("（还没有设备）先点上面的「立即同步」"), device_list_);
        // Without flags the placeholder cannot be selected, and it gets no kRecordRole value, so
        // it does not pass for a device.
        none->setFlags(Qt::NoItemFlags);
        device_title_->setText(QStringLiteral("还没同步过"));
        device_details_->setText(QStringLiteral("同步一次后，云端登记的设备会出现在这里。"));
        content_list_->clear();
        return;
    }
    const std::vector<std::string> mine = key::sync_mine(cfg_);
    for (size_t i = 0; i < shown_.size(); ++i) {
        const Json& device = shown_[i];
        QString text = device_texts::title(device);
        if (device_texts::is_mine(device, mine)) text += QStringLiteral(" · 我的");
        auto* item = new QListWidgetItem(text, device_list_);
        item->setData(kRecordRole, static_cast<int>(i));
    }
    // The selection is kept by position, not by device: a new order can put another device there.
    // With three devices, row -1 becomes 0 and row 5 becomes 2. shown_ is not empty at this point,
    // so the upper bound is at least 0, as clamp needs.
    device_list_->setCurrentRow(std::clamp(row, 0, device_list_->count() - 1));
}

// The service's list of this moment, so "刷新" shows devices that synced
// since this one did.
void DevicesPage::fetch_devices() {
    const std::string code = code_text();
    const std::string k = key_text();
    // Returns without a message, since refresh_devices() has already drawn the known list by then.
    if (fetching_.running() || code.empty() || k.empty()) return;
    Json rec = config_store::load();
    // As in do_sync_now, the fields override the stored code and key for this request.
    rec["sync_code"] = code;
    rec["sync_key"] = k;
    refresh_->setEnabled(false);
    fetching_ = jobs::run<Json>(
        this, [rec](const jobs::Token& token) { return cloud_sync::fetch_devices(rec, [token] { return token.cancelled(); }); },
        [this](const Json& result) {
            refresh_->setEnabled(true);
            if (!json::bool_of(result, "ok")) {
                state_->setText(QStringLiteral("刷新设备失败：") + message_of(result));
            } else if (const Json devices = result.contains("devices") ? result["devices"] : Json::array();
                       devices.is_array() && !devices.empty()) {
                // The list is redrawn only after a successful save, because show_devices() reads
                // cfg_ and store() updates it only then. An ok answer without devices leaves the
                // list as it is.
                if (store({"sync_devices"}, [&](Json& stored) { stored["sync_devices"] = devices; }))
                    show_devices(device_list_->currentRow());
            }
            emit finished();
        },
        job_failed());
}

void DevicesPage::on_dev_pick(int row) {
    // There is no item for row -1, which the list reports when nothing is current, so the details
    // then stay as they were.
    const QListWidgetItem* item = device_list_->item(row);
    if (!item || !item->data(kRecordRole).isValid()) return;
    const int index = item->data(kRecordRole).toInt();
    // The index was given when the row was made; this check keeps one that no longer fits from
    // reading past the end of shown_.
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    const Json& device = shown_[static_cast<size_t>(index)];
    device_title_->setText(device_texts::title(device));
    device_details_->setText(device_texts::details(device, device_texts::is_mine(device, key::sync_mine(cfg_))));

    // This PC's own data, whichever device is picked.
    const bool bank_known = question_bank::file_problem().empty();
    // When the bank file has a problem the 0 is just a filler, since count_line() writes "-" in
    // its place.
    const long long questions = bank_known ? question_bank::stats().count : 0;
    const QString history_file = q(config_store::history_path());
    // A history file that does not exist still counts as known, so a number is shown. One that
    // exists but cannot be opened for reading gives "-".
    const bool history_known = !QFile::exists(history_file) || QFile(history_file).open(QIODevice::ReadOnly);
    const auto entries = static_cast<long long>(history_known ? cloud_sync::local_history().size() : 0);
    content_list_->clear();
    content_list_->addItem(count_line("题库：", questions, bank_known, " 题"));
    content_list_->addItem(count_line("搜题记录：", entries, history_known, " 条"));
    // Counted from cfg_, which a successful sync brings up to date with the stored papers.
    content_list_->addItem(count_line("组卷试卷：", static_cast<long long>(key::papers(cfg_).size()), true, " 份"));
}

// A toggle: it adds the picked device's id to sync_mine, or takes it off when it is there. With a
// and b marked, picking b leaves a, and picking c gives a, b and c.
void DevicesPage::mark_dev_mine() {
    const int row = device_list_->currentRow();
    const QListWidgetItem* item = device_list_->item(row);
    if (!item || !item->data(kRecordRole).isValid()) return;
    const int index = item->data(kRecordRole).toInt();
    if (index < 0 || index >= static_cast<int>(shown_.size())) return;
    const std::string id = json::str_of(shown_[static_cast<size_t>(index)], "id");
    // A device without an id cannot be marked, as is_mine() would not match it afterwards.
    if (id.empty()) return;
    const bool stored = store({"sync_mine"}, [&id](Json& cfg) {
        // Starts from the stored list that store() hands in, not from the copy in cfg_, so marks
        // saved elsewhere in the meantime are kept.
        std::vector<std::string> mine = key::sync_mine(cfg);
        const auto it = std::find(mine.begin(), mine.end(), id);
        if (it == mine.end())
            mine.push_back(id);
        else
            mine.erase(it);
        cfg["sync_mine"] = mine;
    });
    // The order has not changed, so the same row still means the same device; the redraw renews
    // its mark and details.
    if (stored) show_devices(row);
}
