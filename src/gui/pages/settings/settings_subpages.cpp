// The sub-pages of the settings page built from the record the page was
// made with ("设备" has a file of its own).

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/app_constants.h"
#include "config_store/autostart.h"
#include "config_store/configuration.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "hotkeys/hotkey_map.h"
#include "overlay/stepper.h"
#include "pages/settings/colour_row.h"
#include "pages/settings/remote_card.h"
#include "pages/settings/settings_page.h"
#include "pages/settings/settings_values.h"
#include "pages/settings/slider_row.h"
#include "widgets/win_combo.h"

namespace {

namespace key = config_store::key;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The body is the frame's own layout, so widgets added to it become children of the frame; the
// frame itself has no parent until a page layout takes it.
struct Card {
    QFrame* frame;
    QVBoxLayout* body;
};

// An empty title leaves the heading out, as the hotkey page does. Callers must add the returned
// frame to a page, since that is what gives it an owner.
Card card(const QString& title, int spacing, int bottom = 14) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    auto* body = new QVBoxLayout(frame);
    body->setContentsMargins(16, 14, 16, bottom);
    body->setSpacing(spacing);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, frame);
        heading->setObjectName(QStringLiteral("sectionTitle"));
        body->addWidget(heading);
    }
    return {frame, body};
}

// The layout is installed on the content widget, so whatever is added to the page later is
// parented to that widget and goes with it.
QVBoxLayout* sub_page(QWidget* content) {
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    return page;
}

// The row is returned without a parent; the caller's addLayout takes it over along with its
// widgets. The minimum label width of 96 lines the controls up in one column as long as no label
// is wider. The control takes the spare width and the extra widget keeps its own.
QHBoxLayout* labelled(const QString& label, QWidget* control, QWidget* extra = nullptr) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* name = new QLabel(label);
    name->setMinimumWidth(96);
    row->addWidget(name);
    row->addWidget(control, 1);
    if (extra) row->addWidget(extra);
    return row;
}

QLabel* sub_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("sub"));
    label->setWordWrap(true);
    return label;
}

QLabel* small_hint(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#7f8896;font-size:11px;"));
    return label;
}

// The state is set before a caller can connect to the box, so the stored value never sets off a
// toggled handler.
QCheckBox* check_box(const QString& text, bool on) {
    auto* box = new QCheckBox(text);
    box->setChecked(on);
    return box;
}

// Entries (text, value); a stored value that is none of them selects the first.
WinCombo* choice(std::initializer_list<std::pair<const char*, const char*>> entries, const std::string& stored) {
    auto* combo = new WinCombo;
    for (const auto& [text, value] : entries) combo->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
    // findData gives -1 for an unknown value and max lifts it to 0. For the close action, "exit"
    // gives 1, "ask" gives 2 and an unknown word 0.
    combo->setCurrentIndex(std::max(0, combo->findData(q(stored))));
    return combo;
}

}  // namespace

// The scroll area takes ownership of the content. Callers pass it with its layout already
// installed, and the resizable flag lets that layout follow the width of the view, which the
// wrapped labels need.
QScrollArea* SettingsPage::scroll_area(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QScrollArea* SettingsPage::general_page() {
    auto* content = new QWidget;
    QVBoxLayout* page = sub_page(content);
    Card start = card(QStringLiteral("启动与关闭"), 12);
    // Unlike the other boxes here, this one shows what autostart_enabled() reports at the moment
    // the page is built, not a value from cfg_.
    autostart_ = check_box(QStringLiteral("开机自动启动（静默进托盘）"), config_store::autostart_enabled());
    close_action_ = choice({{"最小化到托盘", "tray"}, {"直接退出程序", "exit"}, {"每次询问我", "ask"}},
                           key::close_action(cfg_));
    animations_ = check_box(QStringLiteral("界面动画"), key::animations(cfg_));
    check_update_ = check_box(QStringLiteral("启动时检查更新"), key::check_update(cfg_));
    start.body->addWidget(autostart_);
    start.body->addLayout(labelled(QStringLiteral("关闭按钮"), close_action_));
    start.body->addWidget(animations_);
    start.body->addWidget(check_update_);
    page->addWidget(start.frame);
    page->addWidget(sub_label(QStringLiteral("云同步 / 设备配对 / 设备管理 → 左侧「设备」")));
    remote_card_ = new RemoteCard(cfg_, content);
    page->addWidget(remote_card_);
    page->addStretch(1);
    return scroll_area(content);
}

QScrollArea* SettingsPage::model_page() {
    const auto& presets = config_store::PROVIDERS();
    auto* content = new QWidget;
    QVBoxLayout* page = sub_page(content);
    Card service = card(QStringLiteral("模型服务"), 10);

    provider_ = new WinCombo;
    // Entries are added in preset order, so an index in the list is also an index into presets.
    // The selection and the key hint below depend on this.
    for (const auto& p : presets) provider_->addItem(q(p.name));
    const auto* stored = settings::preset_named(key::provider(cfg_));
    // preset_named returns a pointer into the same PROVIDERS() list, so subtracting its start
    // gives the index: the third preset gives 2. An unknown provider name gives nullptr and
    // selects the first entry. The list must not be empty, because the hint and the endpoint
    // placeholder read from it unconditionally.
    provider_->setCurrentIndex(stored ? static_cast<int>(stored - presets.data()) : 0);
    key_hint_ = small_hint(q(presets[static_cast<size_t>(provider_->currentIndex())].key_hint));

    endpoint_ = new QLineEdit(q(key::base_url(cfg_)));
    endpoint_->setPlaceholderText(q(presets.front().base_url));
    api_key_ = new QLineEdit(q(key::api_key(cfg_)));
    // Only the display is masked; text() still returns the real key, and the toggle below changes
    // nothing but the echo mode.
    api_key_->setEchoMode(QLineEdit::Password);
    api_key_->setPlaceholderText(QStringLiteral("sk-xxxxxxxxxxxxxxxx"));
    show_key_ = new QPushButton(QStringLiteral("显示"));
    show_key_->setCheckable(true);
    show_key_->setFixedWidth(60);
    connect(show_key_, &QPushButton::toggled, api_key_,
            [this](bool on) { api_key_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    model_ = new QLineEdit(q(key::model(cfg_)));
    model_->setPlaceholderText(QStringLiteral("deepseek-chat"));

    vision_ = new WinCombo;
    vision_->setToolTip(QStringLiteral("从列表选；表里没有就选「自定义…」手填"));
    const QString stored_vision = q(key::vision_model(cfg_));
    // The empty value stands for "no vision model", and this entry has to stay at index 0: the
    // selection below falls back to 0 when nothing else fits.
    vision_->addItem(QStringLiteral("不使用（只走文字）"), QString());
    for (const auto& name : config_store::VISION_PRESETS()) vision_->addItem(q(name), q(name));
    // A model name that is neither empty, nor the custom marker, nor a preset was typed by hand
    // earlier. It gets an entry of its own, as it could not be shown as selected otherwise. With
    // three presets, "not used" is 0, the presets are 1 to 3, the stored name is 4 and "自定义…"
    // comes last at 5.
    const bool listed = stored_vision.isEmpty() || stored_vision == kCustomVision || vision_->findData(stored_vision) >= 0;
    if (!listed) vision_->addItem(stored_vision, stored_vision);
    vision_->addItem(QStringLiteral("自定义…"), kCustomVision);
    // The marker is a command of the list and not a model name, so a record that holds it opens on
    // "not used".
    vision_->setCurrentIndex(stored_vision == kCustomVision ? 0 : std::max(0, vision_->findData(stored_vision)));
    // activated is emitted for a choice by the user and not for setCurrentIndex, so neither the
    // selection above nor a later one made in code runs on_vision_picked.
    connect(vision_, QOverload<int>::of(&QComboBox::activated), this,
            crash_log::safe_slot("SettingsPage.on_vision_picked", this, &SettingsPage::on_vision_picked));

    vision_mode_ = choice({{"自动（OCR 乱了才用图片）", "auto"}, {"总是用图片作答", "always"}, {"关闭", "off"}},
                          key::vision_mode(cfg_));
    scan_interval_ = new Stepper(500, 5000, 100, QStringLiteral(" ms"));
    // The record holds seconds and the stepper shows milliseconds: 1.5 becomes 1500. Rounding
    // removes the small error the multiplication can leave.
    scan_interval_->setValue(QVariant(std::round(key::scan_interval(cfg_) * 1000.0)));
    bank_first_ = check_box(QStringLiteral("优先查本地题库（命中不花 token）"), key::bank_first(cfg_));
    auto_save_bank_ = check_box(QStringLiteral("自动把 AI 答案存进题库（默认关：只在手动收藏时入库）"),
                                key::auto_save_bank(cfg_));

    service.body->addLayout(labelled(QStringLiteral("服务商"), provider_));
    service.body->addWidget(key_hint_);
    service.body->addLayout(labelled(QStringLiteral("API 端点"), endpoint_));
    service.body->addLayout(labelled(QStringLiteral("API Key"), api_key_, show_key_));
    service.body->addLayout(labelled(QStringLiteral("模型"), model_));
    service.body->addLayout(labelled(QStringLiteral("视觉模型"), vision_));
    service.body->addLayout(labelled(QStringLiteral("图片作答"), vision_mode_));
    service.body->addLayout(labelled(QStringLiteral("扫描间隔"), scan_interval_));
    service.body->addWidget(bank_first_);
    service.body->addWidget(auto_save_bank_);
    page->addWidget(service.frame);

    Card prompt = card(QStringLiteral("解题提示词"), 10);
    prompt_ = new QPlainTextEdit(q(key::prompt(cfg_)));
    prompt_->setMinimumHeight(120);
    prompt.body->addWidget(prompt_, 1);
    // The prompt card takes the spare height, so this page needs no stretch at its end, unlike the
    // other sub-pages.
    page->addWidget(prompt.frame, 1);

    auto* test_row = new QHBoxLayout;
    test_row->setSpacing(10);
    test_ = new QPushButton(QStringLiteral("测试连接"));
    test_result_ = sub_label(QStringLiteral("尚未测试"));
    test_row->addWidget(test_);
    test_row->addWidget(test_result_, 1);
    page->addLayout(test_row);
    connect(test_, &QPushButton::clicked, this, SAFE_SLOT(this, SettingsPage, do_test));
    return scroll_area(content);
}

QScrollArea* SettingsPage::hotkey_page() {
    auto* content = new QWidget;
    QVBoxLayout* page = sub_page(content);
    page->addWidget(sub_label(QStringLiteral("点右边的按键可以改成 F1~F12；截图/答题时用得到。")));
    Card keys = card(QString(), 10);
    const Json stored = key::hotkeys(cfg_);
    for (const auto& item : hotkeys::HOTKEY_ITEMS) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The button's text is the key itself, so whatever changes a hotkey on screen has to
        // change this text.
        auto* button = new QPushButton(q(json::str_of(stored, item.action)));
        button->setFixedWidth(96);
        button->setCursor(Qt::PointingHandCursor);
        row->addWidget(new QLabel(QString::fromUtf8(item.label)), 1);
        auto* clash = new QLabel;
        clash->setObjectName(QStringLiteral("hotkeyClash"));
        clash->setStyleSheet(QStringLiteral("color:%1;").arg(QString::fromLatin1(app::COLOR_WARN)));
        // Hidden labels take no room in the row, so the mark costs space only while it is shown.
        clash->hide();
        row->addWidget(clash);
        row->addWidget(button);
        keys.body->addLayout(row);
        // Both maps get an entry for every item of HOTKEY_ITEMS. The reset handler below looks
        // buttons up with at(), which throws for an action that was not entered here.
        hotkey_buttons_[item.action] = button;
        hotkey_clashes_[item.action] = clash;
        connect(button, &QPushButton::clicked, this,
                crash_log::safe_slot("SettingsPage.capture_hotkey", [this, button] { capture_hotkey(button); }));
    }
    page->addWidget(keys.frame);
    page->addStretch(1);
    reset_hotkeys_ = new QPushButton(QStringLiteral("恢复默认 F1~F5"));
    page->addWidget(reset_hotkeys_, 0, Qt::AlignLeft);
    // Puts the defaults on the buttons only and leaves cfg_ alone. The marks are refreshed after
    // the loop, once all the keys have changed, so no half-reset state is compared.
    connect(reset_hotkeys_, &QPushButton::clicked, this, [this] {
        for (const auto& item : hotkeys::HOTKEY_ITEMS) hotkey_buttons_.at(item.action)->setText(QString::fromUtf8(item.default_key));
        show_hotkey_clashes();
    });
    // The stored keys may already clash, so the marks are set once at the start, after the loop
    // has filled both maps.
    show_hotkey_clashes();
    return scroll_area(content);
}

QScrollArea* SettingsPage::overlay_page() {
    auto* content = new QWidget;
    QVBoxLayout* page = sub_page(content);
    Card look = card(QStringLiteral("答案窗外观"), 14, 16);

    const int font = key::overlay_font(cfg_);
    const int height = key::overlay_height(cfg_);
    // Whole percents on the slider; the clamp keeps the cast defined.
    const auto opacity = static_cast<long long>(std::clamp(key::overlay_opacity(cfg_), 0.0, 100.0));
    // The value is narrowed twice: a stored 12.7 is cut to 12 above, and SliderRow then moves it
    // to its minimum of 30. A stored 95.9 shows as 95.
    opacity_ = new SliderRow(QStringLiteral("透明度"), 30, 100, opacity, QStringLiteral("%"));
    width_ = new SliderRow(QStringLiteral("宽度"), 420, 1000, key::overlay_width(cfg_), QStringLiteral(" px"));
    font_ = new SliderRow(QStringLiteral("解析字号"), 12, 22, font, QStringLiteral(" px"));
    answer_font_ = new SliderRow(QStringLiteral("答案字号"), 24, 64, key::overlay_answer_font(cfg_),
                                 QStringLiteral(" px"));
    // Height 0 has no slider position of its own, so the slider waits at 420 for the user to
    // untick the automatic height.
    height_ = new SliderRow(QStringLiteral("高度"), 180, 1000, height == 0 ? 420 : height, QStringLiteral(" px"));
    // Anything below the slider's minimum counts as automatic: 0 ticks the box with the slider at
    // 420, 150 ticks it with the slider at 180, and 600 leaves it unticked with the slider at 600.
    auto_height_ = check_box(QStringLiteral("高度自适应（跟内容自动变，需要固定高度就取消勾选）"), height < 180);
    // The toggled handler is connected further down and misses the initial state, so the slider is
    // enabled or disabled by hand here.
    height_->slider()->setEnabled(!auto_height_->isChecked());
    answer_colour_ = new ColourRow(QStringLiteral("答案颜色"), q(key::overlay_answer_color(cfg_)));
    text_colour_ = new ColourRow(QStringLiteral("解析颜色"), q(key::overlay_text_color(cfg_)));

    preview_ = new QPushButton(QStringLiteral("👁 预览答案窗"));
    preview_->setCursor(Qt::PointingHandCursor);
    auto* preview_row = new QHBoxLayout;
    preview_row->setSpacing(10);
    preview_row->addWidget(preview_);
    preview_row->addWidget(small_hint(QStringLiteral("拖一下就实时生效，并自动保存")), 1);

    // Connected only after the rows have their values, so building the page asks for no preview.
    for (SliderRow* row : {opacity_, width_, font_, answer_font_, height_}) {
        look.body->addWidget(row);
        connect(row->slider(), &QSlider::valueChanged, this,
                crash_log::safe_slot("SettingsPage.request_preview", [this] { request_preview(); }));
    }
    look.body->addWidget(auto_height_);
    look.body->addWidget(answer_colour_);
    look.body->addWidget(text_colour_);
    look.body->addLayout(preview_row);
    page->addWidget(look.frame);
    page->addStretch(1);

    // Disabling the slider keeps its position, so unticking the box returns to the height shown
    // before.
    connect(auto_height_, &QCheckBox::toggled, this, crash_log::safe_slot("SettingsPage._auto_height", [this](bool on) {
                height_->slider()->setEnabled(!on);
                request_preview();
            }));
    // A click on the swatch opens the colour choice; the preview is requested separately, by the
    // row's changed signal. The row is captured by value because the loop variable ends with each
    // pass.
    for (ColourRow* row : {answer_colour_, text_colour_}) {
        connect(row, &ColourRow::swatch_clicked, this,
                crash_log::safe_slot("SettingsPage.choose_colour", [this, row] { choose_colour(row); }));
        connect(row, &ColourRow::changed, this, crash_log::safe_slot("SettingsPage.request_preview", [this] { request_preview(); }));
    }
    connect(preview_, &QPushButton::clicked, this,
            crash_log::safe_slot("SettingsPage.request_preview", [this] { request_preview(); }));
    return scroll_area(content);
}
