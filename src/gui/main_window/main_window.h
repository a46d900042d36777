#pragma once
// The program's one main window: the sidebar and page stack around the home
// page, the scan run it owns (worker, overlay, bank and history records),
// the global hotkeys, the tray and the window's lifecycle.

#include <QIcon>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "json/json.h"
#include "platform.h"
#include "scan/scan_worker.h"
#include "theme/theme.h"

class AnswerOverlay;
class BankPage;
class HistoryPage;
class HomePage;
class HotkeyHook;
class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class RegionSelector;
class ReAsk;
class SettingsPage;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- lifecycle and navigation ----
    void show_main();
    void show_page(const QString& name);
    void open_online(const QString& code);
    void open_history();
    void open_settings();
    void open_bank();
    void quit_app();
    void collapse_main();
    QIcon _app_icon() const;
    bool has_tray() const { return tray_ != nullptr; }
    QSystemTrayIcon* tray() const { return tray_; }

    // ---- home page and run ----
    void set_state(const QString& text, const QString& colour);
    void add_log(const QString& line);
    void update_region_label();
    void select_region();
    void reload_windows();
    void on_window_pick(int index);
    void pick_win_area();
    void toggle_run();
    void start_run();
    void stop_run();
    void toggle_pause();
    void shot_once();
    void toggle_overlay();
    void ask_again();
    void apply_correction(const QString& text);
    void on_overlay_moved(QPoint pos);
    void setup_hotkeys();

    // Results of a run (the worker's signals) and of the selector.
    void _on_ocr(const QString& text);
    void _on_delta(const QString& fragment);
    // A re-asked answer passes no origin, and the question it was asked for
    // (the worker may have recognised another one meanwhile); otherwise the
    // answer belongs to last_question.
    void _on_answer(const QString& answer, double seconds, const std::optional<scan::AnswerOrigin>& origin,
                    const std::optional<std::string>& question = std::nullopt);
    void _on_hotkey(const QString& name);
    void _on_region(const QVariantMap& rect);
    void _on_win_area(const QVariantMap& rect, const platform::WindowRect& win);

    // ---- settings page hooks ----
    void _on_settings_saved(const Json& record);
    void _preview_overlay(const Json& look);

    // What a test or the settings page may read.
    const Json& cfg() const { return cfg_; }
    const std::string& last_question() const { return last_question_; }
    AnswerOverlay* overlay() const { return overlay_; }
    HomePage* home() const { return home_; }
    HistoryPage* history() const { return history_; }
    BankPage* bank() const { return bank_; }
    SettingsPage* settings() const { return settings_; }
    bool running() const { return thread_ != nullptr; }

signals:
    void hotkey(const QString& action);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_frame();
    void _setup_tray();
    void _hide_to_tray();
    void _persist_look();
    void _fill_windows();
    void _open_selector(const std::function<void(const QVariantMap&)>& on_rect);
    void _show_after_selector();
    void _hide_overlay_for_capture();
    void _restore_overlay_after_capture();
    void _store(const std::function<void(Json&)>& change);
    void _set_run_look(bool running);
    void _show_overlay_beside_region();

    Json cfg_;
    theme::Theme theme_;
    HomePage* home_ = nullptr;
    HistoryPage* history_ = nullptr;
    BankPage* bank_ = nullptr;
    SettingsPage* settings_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* sidebar_ = nullptr;
    std::vector<QPushButton*> nav_items_;
    QPushButton* collapse_btn_ = nullptr;
    QPushButton* update_btn_ = nullptr;
    QLabel* version_label_ = nullptr;
    bool collapsed_ = false;
    QString current_page_ = QStringLiteral("home");

    AnswerOverlay* overlay_ = nullptr;
    std::string last_question_;
    bool overlay_hidden_for_capture_ = false;

    std::shared_ptr<scan::ScanControl> control_;
    // The thread deletes itself once its loop has returned: never a raw pointer.
    QPointer<QThread> thread_;
    QPointer<RegionSelector> selector_;

    int re_ask_generation_ = 0;
    std::unique_ptr<HotkeyHook> hotkeys_;

    QSystemTrayIcon* tray_ = nullptr;
    QAction* tray_run_ = nullptr;
    bool quitting_ = false;
    bool tray_hint_shown_ = false;

    Json pending_look_;
    QTimer* look_timer_ = nullptr;
};
