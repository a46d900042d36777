#include "pages/settings/settings_page.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

#include "config_store/autostart.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "jobs/jobs.h"
#include "hotkeys/hotkey_map.h"
#include "ocr_ai/ai_client.h"
#include "overlay/stepper.h"
#include "pages/settings/colour_row.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/remote_card.h"
#include "pages/settings/settings_values.h"
#include "pages/settings/slider_row.h"
#include "widgets/dark_box.h"
#include "widgets/key_capture.h"
#include "widgets/win_combo.h"
#include "unicode/number_text.h"

namespace {

namespace key = config_store::key;

// The sub-pages in the order of the list.
constexpr int kModelPage = 2;

// Keys the devices sub-page stores at once; the host's copy may predate them.
constexpr const char* kStoredByDevices[] = {"sync_last", "sync_devices", "sync_mine"};
using namespace std::chrono_literals;

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

std::string value_or(const QComboBox* combo, const char* fallback) {
    return combo->currentIndex() < 0 ? fallback : combo->currentData().toString().toStdString();
}

}  // namespace

SettingsPage::SettingsPage(const Json& cfg, const theme::Theme& theme, std::function<void(const Json&)> on_saved,
                           std::function<void()> on_back, QWidget* parent)
    : QWidget(parent), cfg_(cfg), theme_(theme), on_saved_(std::move(on_saved)), on_back_(std::move(on_back)) {
    setObjectName(QStringLiteral("settingsPage"));
    setStyleSheet(QString());

    ask_text = [this](const QString& title, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, QString(), &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    ask_confirm = [this](const QString& title, const QString& text) { return ask_yes(this, title, text); };
    pick_colour = [this](const QColor& start) {
        return QColorDialog::getColor(start, this, QStringLiteral("选一个颜色"));
    };
    capture_key = [this] {
        KeyCapture dialog(this);
        return dialog.exec() == QDialog::Accepted ? dialog.key_name : QString();
    };

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("设置"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    page->addWidget(title);

    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    sub_nav_ = new QListWidget(this);
    sub_nav_->setObjectName(QStringLiteral("subNav"));
    sub_nav_->setFixedWidth(168);
    sub_nav_->setFocusPolicy(Qt::NoFocus);
    sub_nav_->addItems({QStringLiteral("常规"), QStringLiteral("设备"), QStringLiteral("模型与密钥"), QStringLiteral("快捷键"),
                        QStringLiteral("答案窗")});
    stack_ = new QStackedWidget(this);
    stack_->addWidget(general_page());
    devices_ = new DevicesPage(cfg_);
    stack_->addWidget(scroll_area(devices_));
    stack_->addWidget(model_page());
    stack_->addWidget(hotkey_page());
    stack_->addWidget(overlay_page());

    // Under the sub-pages, so it is in the same place on each of them.
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("primary"));
    save_->setMinimumSize(110, 34);
    save_->setCursor(Qt::PointingHandCursor);
    auto* save_row = new QHBoxLayout;
    save_row->addStretch(1);
    save_row->addWidget(save_);
    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    right->addWidget(stack_, 1);
    right->addLayout(save_row);

    row->addWidget(sub_nav_);
    row->addLayout(right, 1);
    page->addLayout(row, 1);

    connect(sub_nav_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
    // A key shown in clear is masked again once its sub-page is left.
    connect(sub_nav_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != kModelPage) show_key_->setChecked(false);
    });
    sub_nav_->setCurrentRow(0);
    connect(save_, &QPushButton::clicked, this, SAFE_SLOT(this, SettingsPage, do_save));
    connect(provider_, QOverload<int>::of(&QComboBox::activated), this,
            crash_log::safe_slot("SettingsPage.on_provider_picked", this, &SettingsPage::on_provider_picked));
    // Only now: building the page changes no field.
    connect(provider_, &QComboBox::currentTextChanged, this,
            crash_log::safe_slot("SettingsPage.on_provider_text", this, &SettingsPage::on_provider_text));
}

SettingsPage::~SettingsPage() {
    // The request gives up within a fraction of a second once told to; the
    // program waits for it when quitting.
    tester_.cancel();
}

void SettingsPage::set_cfg(const Json& cfg) {
    const Json stored = config_store::load();
    cfg_ = cfg;
    for (const char* k : kStoredByDevices)
        if (stored.contains(k)) cfg_[k] = stored[k];
    remote_card_->set_cfg(cfg_);
}

void SettingsPage::show_key_page() { sub_nav_->setCurrentRow(kModelPage); }

void SettingsPage::hideEvent(QHideEvent* event) {
    show_key_->setChecked(false);
    QWidget::hideEvent(event);
}

QPushButton* SettingsPage::hotkey_button(const std::string& action) const {
    const auto it = hotkey_buttons_.find(action);
    return it == hotkey_buttons_.end() ? nullptr : it->second;
}

QLabel* SettingsPage::hotkey_clash(const std::string& action) const {
    const auto it = hotkey_clashes_.find(action);
    return it == hotkey_clashes_.end() ? nullptr : it->second;
}

// ---- provider and vision model ----

void SettingsPage::on_provider_text(const QString& name) {
    const auto* preset = settings::preset_named(name.toStdString());
    if (!preset) return;
    if (!preset->base_url.empty()) endpoint_->setText(q(preset->base_url));
    if (!preset->model.empty()) model_->setText(q(preset->model));
    if (!preset->key_hint.empty()) api_key_->setPlaceholderText(q(preset->key_hint));
}

void SettingsPage::on_provider_picked(int index) {
    const auto& presets = config_store::PROVIDERS();
    if (index < 0 || index >= static_cast<int>(presets.size())) return;
    const auto& preset = presets[static_cast<size_t>(index)];
    if (!preset.base_url.empty()) endpoint_->setText(q(preset.base_url));
    if (!preset.model.empty()) model_->setText(q(preset.model));
    fill_vision(q(preset.vision));
    vision_->setCurrentIndex(preset.vision.empty() ? 0 : std::max(0, vision_->findData(q(preset.vision))));
    key_hint_->setText(q(preset.key_hint));
}

void SettingsPage::fill_vision(const QString& first_preset) {
    vision_->clear();
    vision_->addItem(QStringLiteral("不使用（只走文字）"), QString());
    if (!first_preset.isEmpty()) vision_->addItem(first_preset, first_preset);
    for (const auto& name : config_store::VISION_PRESETS())
        if (!name.empty() && q(name) != first_preset) vision_->addItem(q(name), q(name));
    vision_->addItem(QStringLiteral("自定义…"), kCustomVision);
}

void SettingsPage::on_vision_picked(int index) {
    if (vision_->itemData(index).toString() != kCustomVision) return;
    const std::optional<QString> answer =
        ask_text(QStringLiteral("自定义视觉模型"), QStringLiteral("模型名称（例：gpt-4o / qwen-vl-max）："));
    const QString name = answer ? answer->trimmed() : QString();
    if (name.isEmpty()) {
        vision_->setCurrentIndex(0);
        return;
    }
    if (vision_->findData(name) < 0) vision_->insertItem(vision_->findData(kCustomVision), name, name);
    vision_->setCurrentIndex(vision_->findData(name));
}

// ---- hotkeys and colours ----

void SettingsPage::capture_hotkey(QPushButton* button) {
    const QString key = capture_key();
    if (!key.isEmpty()) button->setText(key);
    show_hotkey_clashes();
}

void SettingsPage::show_hotkey_clashes() {
    // Saved all the same (the later action gets the key); the rows say so.
    for (const auto& item : hotkeys::HOTKEY_ITEMS) {
        const QString key = hotkey_buttons_.at(item.action)->text();
        QStringList others;
        for (const auto& other : hotkeys::HOTKEY_ITEMS)
            if (other.action != item.action && !key.isEmpty() && hotkey_buttons_.at(other.action)->text() == key)
                others << QStringLiteral("「%1」").arg(QString::fromUtf8(other.label));
        QLabel* clash = hotkey_clashes_.at(item.action);
        clash->setText(QStringLiteral("与%1同键").arg(others.join(QStringLiteral("、"))));
        clash->setVisible(!others.isEmpty());
    }
}

void SettingsPage::choose_colour(ColourRow* row) {
    const QColor colour = pick_colour(QColor(row->colour()));
    if (colour.isValid()) row->set_colour(colour.name());
}

// ---- overlay preview ----

Json SettingsPage::overlay_look() const {
    return Json{
        {"overlay_opacity", opacity_->value()},
        {"overlay_width", width_->value()},
        {"overlay_font", font_->value()},
        {"overlay_answer_font", answer_font_->value()},
        {"overlay_answer_color", answer_colour_->colour().toStdString()},
        {"overlay_text_color", text_colour_->colour().toStdString()},
        {"overlay_height", auto_height_->isChecked() ? 0 : height_->value()},
    };
}

void SettingsPage::request_preview() {
    if (!on_preview) return;
    if (!preview_timer_) {
        preview_timer_ = new QTimer(this);
        preview_timer_->setSingleShot(true);
        preview_timer_->setInterval(60);
        connect(preview_timer_, &QTimer::timeout, this, crash_log::safe_slot("SettingsPage._send_preview", [this] {
                    if (on_preview) on_preview(overlay_look());
                }));
    }
    preview_timer_->start();
}

// ---- the record ----

Json SettingsPage::collect() const { return collect_onto(cfg_); }

Json SettingsPage::collect_onto(Json base) const {
    Json rec = base.is_object() ? std::move(base) : Json::object();
    rec["close_action"] = value_or(close_action_, "tray");
    rec["animations"] = animations_->isChecked();
    rec["check_update"] = check_update_->isChecked();
    rec["provider"] = provider_->currentText().toStdString();
    rec["base_url"] = trimmed(endpoint_->text());
    rec["api_key"] = trimmed(api_key_->text());
    rec["model"] = trimmed(model_->text());
    const std::string vision = value_or(vision_, "");
    rec["vision_model"] = vision == kCustomVision.toStdString() ? std::string() : vision;
    rec["vision_mode"] = value_or(vision_mode_, "auto");
    rec["scan_interval"] = scan_interval_->value() / 1000.0;
    rec["bank_first"] = bank_first_->isChecked();
    rec["auto_save_bank"] = auto_save_bank_->isChecked();
    rec["prompt"] = trimmed(prompt_->toPlainText());

    Json keys = key::hotkeys(rec);
    for (const auto& item : hotkeys::HOTKEY_ITEMS) {
        const QString text = hotkey_buttons_.at(item.action)->text();
        if (text.startsWith(QLatin1Char('F'))) keys[item.action] = text.toStdString();
    }
    rec["hotkeys"] = std::move(keys);

    const Json look = overlay_look();
    for (const auto& [key, value] : look.items()) rec[key] = value;
    rec["sync_code"] = trimmed(devices_->sync_code()->text());
    rec["sync_key"] = trimmed(devices_->sync_key()->text());
    rec["sync_auto"] = devices_->sync_auto()->isChecked();
    const Json remote = remote_card_->values();
    for (const auto& [key, value] : remote.items()) rec[key] = value;
    return rec;
}

// ---- connection test ----

void SettingsPage::do_test() {
    if (testing_) return;
    const Json rec = collect();
    if (key::base_url(rec).empty() || key::model(rec).empty()) {
        test_result_->setText(QStringLiteral("请先填 API 端点和模型"));
        return;
    }
    testing_ = true;
    test_->setEnabled(false);
    test_result_->setText(QStringLiteral("正在测试…（最多 30 秒）"));

    // The label promises 30 seconds: one attempt, no automatic retry.
    ocr_ai::ClientOptions options;
    options.timeout = 30s;
    options.max_retries = 0;
    struct Result {
        bool ok = false;
        std::string text;
        double seconds = 0.0;
    };
    // Off the GUI thread, so the window stays responsive meanwhile.
    tester_ = jobs::run<Result>(
        this,
        [rec, options](const jobs::Token& token) mutable {
            options.cancelled = [token] { return token.cancelled(); };
            Result r;
            try {
                std::tie(r.ok, r.text, r.seconds) = ocr_ai::AiClient(rec, options).test_connection();
            } catch (const std::exception& e) {
                r.text = std::string("Error: ") + e.what();
            }
            return r;
        },
        [this](const Result& r) { show_test_result(r.ok, q(r.text), r.seconds); },
        Result{false, "Error: 程序内部出错，详情见 error.log", 0.0});
}

void SettingsPage::show_test_result(bool ok, const QString& message, double seconds) {
    testing_ = false;
    test_->setEnabled(true);
    test_result_->setText(ok ? QStringLiteral("✅ %1 · %2s").arg(message, unicode::fixed(seconds))
                             : QStringLiteral("❌ ") + message);
}

// ---- saving ----

void SettingsPage::do_save() {
    // The checks need only the controls; the record to save is collected
    // onto the stored one below.
    const Json shown = collect();
    if (key::base_url(shown).empty() || key::model(shown).empty()) {
        warn_box(this, QStringLiteral("还没填完"), QStringLiteral("API 端点和模型不能为空"));
        return;
    }
    if (key::api_key(shown).empty() &&
        !ask_confirm(QStringLiteral("没填 Key"), QStringLiteral("没填 API Key，多数服务会调用失败。仍然保存？")))
        return;

    // Onto the record stored now, not the page's copy, so keys written since
    // the page took it (the watched region, papers, the device identity) stay.
    Json saved;
    const auto [ok, message] = config_store::update([this](Json& stored) { stored = collect_onto(std::move(stored)); }, &saved);
    if (!ok) {
        error_box(this, QStringLiteral("保存失败"), q(message));
        return;
    }
    const bool autostart = autostart_->isChecked();
    if (autostart != config_store::autostart_enabled()) {
        const auto [done, why] = config_store::set_autostart(autostart);
        if (!done) warn_box(this, QStringLiteral("开机自启设置失败"), q(why));
    }
    cfg_ = saved;
    if (on_saved_) on_saved_(cfg_);
    if (on_back_) on_back_();
}
