#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "jobs/jobs.h"
#include "json/json.h"
#include "theme/theme.h"

class ColourRow;
class DevicesPage;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QTimer;
class RemoteCard;
class SliderRow;
class Stepper;
class WinCombo;

// The settings: start and close behaviour, cloud sync and the devices, the
// model provider and its key, the hotkeys and the look of the answer
// overlay, each on a sub-page of its own. Nothing is stored before "保存",
// except the overlay look, which the host stores from the previews, and
// what the devices sub-page stores at once (a sync's outcome, device marks).
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    SettingsPage(const Json& cfg, const theme::Theme& theme, std::function<void(const Json&)> on_saved,
                 std::function<void()> on_back, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Receives the overlay look while the user changes it; no preview while empty.
    std::function<void(const Json&)> on_preview;

    // The host's fresh copy before it opens the page; the controls keep what
    // the user typed, the device views what the devices sub-page stored.
    void set_cfg(const Json& cfg);
    // Switches to the sub-page with the provider and the key.
    void show_key_page();
    const Json& cfg() const { return cfg_; }
    const theme::Theme& theme() const { return theme_; }

    // The page's record with every control's value laid over it.
    Json collect() const;
    // Tests the connection with the values on screen, on a worker thread.
    void do_test();
    void do_save();

    // The look the overlay previews (the seven overlay_* keys).
    Json overlay_look() const;

    // Dialogs, replaceable so that tests can answer them.
    // A name, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& label)> ask_text;
    std::function<bool(const QString& title, const QString& text)> ask_confirm;
    // An invalid colour when cancelled.
    std::function<QColor(const QColor& start)> pick_colour;
    // "F1" ... "F12", or empty when cancelled.
    std::function<QString()> capture_key;

    // ---- controls ----
    QListWidget* sub_nav() const { return sub_nav_; }
    QStackedWidget* stack() const { return stack_; }
    QPushButton* save_button() const { return save_; }
    QCheckBox* autostart_box() const { return autostart_; }
    WinCombo* close_action() const { return close_action_; }
    QCheckBox* animations() const { return animations_; }
    QCheckBox* check_update() const { return check_update_; }
    DevicesPage* devices() const { return devices_; }
    RemoteCard* remote_card() const { return remote_card_; }
    WinCombo* provider() const { return provider_; }
    QLabel* key_hint() const { return key_hint_; }
    QLineEdit* endpoint() const { return endpoint_; }
    QLineEdit* api_key() const { return api_key_; }
    QPushButton* show_key() const { return show_key_; }
    QLineEdit* model() const { return model_; }
    WinCombo* vision() const { return vision_; }
    WinCombo* vision_mode() const { return vision_mode_; }
    Stepper* scan_interval() const { return scan_interval_; }
    QCheckBox* bank_first() const { return bank_first_; }
    QCheckBox* auto_save_bank() const { return auto_save_bank_; }
    QPlainTextEdit* prompt() const { return prompt_; }
    QPushButton* test_button() const { return test_; }
    QLabel* test_result() const { return test_result_; }
    QPushButton* hotkey_button(const std::string& action) const;
    QLabel* hotkey_clash(const std::string& action) const;
    QPushButton* reset_hotkeys_button() const { return reset_hotkeys_; }
    SliderRow* opacity() const { return opacity_; }
    SliderRow* overlay_width() const { return width_; }
    SliderRow* overlay_font() const { return font_; }
    SliderRow* answer_font() const { return answer_font_; }
    SliderRow* overlay_height() const { return height_; }
    QCheckBox* auto_height() const { return auto_height_; }
    ColourRow* answer_colour() const { return answer_colour_; }
    ColourRow* text_colour() const { return text_colour_; }
    QPushButton* preview_button() const { return preview_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The value of the vision list's entry "自定义…".
    inline static const QString kCustomVision = QStringLiteral("__custom__");

    QScrollArea* general_page();
    QScrollArea* model_page();
    QScrollArea* hotkey_page();
    QScrollArea* overlay_page();
    QScrollArea* scroll_area(QWidget* content);

    void on_provider_text(const QString& name);
    void on_provider_picked(int index);
    void on_vision_picked(int index);
    void fill_vision(const QString& first_preset);
    void capture_hotkey(QPushButton* button);
    void show_hotkey_clashes();
    void choose_colour(ColourRow* row);
    void request_preview();
    void show_test_result(bool ok, const QString& message, double seconds);

    Json collect_onto(Json base) const;

    Json cfg_;
    theme::Theme theme_;
    std::function<void(const Json&)> on_saved_;
    std::function<void()> on_back_;

    QListWidget* sub_nav_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* save_ = nullptr;
    QCheckBox* autostart_ = nullptr;
    WinCombo* close_action_ = nullptr;
    QCheckBox* animations_ = nullptr;
    QCheckBox* check_update_ = nullptr;
    DevicesPage* devices_ = nullptr;
    RemoteCard* remote_card_ = nullptr;
    WinCombo* provider_ = nullptr;
    QLabel* key_hint_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* api_key_ = nullptr;
    QPushButton* show_key_ = nullptr;
    QLineEdit* model_ = nullptr;
    WinCombo* vision_ = nullptr;
    WinCombo* vision_mode_ = nullptr;
    Stepper* scan_interval_ = nullptr;
    QCheckBox* bank_first_ = nullptr;
    QCheckBox* auto_save_bank_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QPushButton* test_ = nullptr;
    QLabel* test_result_ = nullptr;
    std::map<std::string, QPushButton*> hotkey_buttons_;
    std::map<std::string, QLabel*> hotkey_clashes_;  // "与「…」同键" beside a shared key
    QPushButton* reset_hotkeys_ = nullptr;
    SliderRow* opacity_ = nullptr;
    SliderRow* width_ = nullptr;
    SliderRow* font_ = nullptr;
    SliderRow* answer_font_ = nullptr;
    SliderRow* height_ = nullptr;
    QCheckBox* auto_height_ = nullptr;
    ColourRow* answer_colour_ = nullptr;
    ColourRow* text_colour_ = nullptr;
    QPushButton* preview_ = nullptr;
    QTimer* preview_timer_ = nullptr;
    bool testing_ = false;

    // The connection test's worker; told to give up when the page goes.
    jobs::Job tester_;
};
