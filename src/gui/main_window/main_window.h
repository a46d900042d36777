#pragma once
// The program's one main window: the sidebar and page stack around the home
// page, the answer overlay, the global hotkeys, the tray and the window's
// lifecycle. The scan run itself is a ScanSession, which the window drives
// and whose reports it shows.

#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "json/json.h"
#include "platform.h"
#include "scan/scan_session.h"
#include "theme/theme.h"
#include "updater/update_check.h"

class AboutPage;
class AnswerOverlay;
class AutoSync;
class BankPage;
class HistoryPage;
class HomePage;
class HotkeyHook;
class PaperHubPage;
class QAction;
class QLabel;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class RegionSelector;
class SettingsPage;

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- lifecycle and navigation ----
    void show_main();
    void show_page(const QString& name);
    void open_online(const QString& code);
    // A sub-entry of "试卷": the hub on that section.
    void open_paper_tab(const QString& key);
    // Marks the sub-entry of the hub's section `key`.
    void sync_paper_nav(const QString& key);
    void open_history();
    void open_settings();
    void open_bank();
    void quit_app();
    void collapse_main();
    QIcon app_icon() const;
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
    // A correction of `question`, the question the overlay showed when the
    // user began correcting.
    void apply_correction(const QString& text, const std::string& question);
    void on_overlay_moved(QPoint pos);
    void setup_hotkeys();

    // What the selector and the hook deliver.
    void on_region(const QVariantMap& rect);
    void on_win_area(const QVariantMap& rect, const platform::WindowRect& win);
    void on_hotkey(const QString& name);

    // ---- updates ----
    // Runs a check off the GUI thread (one at a time); a silent one says
    // nothing unless there is an update.
    void check_updates_async(bool silent);
    // The update button: a check when no update is known, else confirm,
    // download, verify and start the installer, then quit.
    void start_update();
    // The About page's check: reports into its status line; apart from the
    // window's own one-at-a-time check.
    void about_check(QLabel* status);
    const std::optional<updater::CheckResult>& known_update() const { return update_; }
    QPushButton* update_button() const { return update_btn_; }

    // ---- settings page hooks ----
    void on_settings_saved(const Json& record);
    void preview_overlay(const Json& look);

    // What a test or the settings page may read.
    const Json& cfg() const { return session_->config(); }
    scan::ScanSession* session() const { return session_; }
    const std::string& last_question() const { return session_->last_question(); }
    AnswerOverlay* overlay() const { return overlay_; }
    HomePage* home() const { return home_; }
    // The pages are built when first shown (or asked for here): a start
    // builds only the home page.
    HistoryPage* history();
    PaperHubPage* hub();
    BankPage* bank();
    SettingsPage* settings();
    AboutPage* about();
    bool running() const { return session_->running(); }
    AutoSync* auto_sync() const { return auto_sync_; }

signals:
    void hotkey(const QString& action);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void build_frame();
    void connect_session();
    void setup_tray();
    void hide_to_tray();
    void persist_look();
    void fill_windows();
    void open_selector(const std::function<void(const QVariantMap&)>& on_rect);
    void show_after_selector();
    void hide_overlay_for_capture();
    void restore_overlay_after_capture();
    // The screen pixels of what is watched: the region, or the chosen
    // window (its area when one is framed); empty when unknown.
    QRect watched_area() const;
    void set_run_look(bool running);
    void show_overlay_beside_region();
    void show_delta(const QString& fragment);
    void show_answer(const QString& answer, double seconds, const scan::AnswerOrigin& origin, bool re_asked);
    void show_failure(const QString& text);
    void remember_update(const updater::CheckResult& result);
    QString update_button_text() const;

    scan::ScanSession* session_ = nullptr;
    theme::Theme theme_;
    HomePage* home_ = nullptr;
    HistoryPage* history_ = nullptr;
    PaperHubPage* hub_ = nullptr;
    BankPage* bank_ = nullptr;
    SettingsPage* settings_ = nullptr;
    AboutPage* about_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* sidebar_ = nullptr;
    std::vector<QPushButton*> nav_items_;
    std::vector<QPushButton*> paper_subs_;
    QPushButton* collapse_btn_ = nullptr;
    QIcon collapse_icon_;
    QPushButton* update_btn_ = nullptr;
    QLabel* version_label_ = nullptr;
    bool collapsed_ = false;
    QString current_page_ = QStringLiteral("home");

    AnswerOverlay* overlay_ = nullptr;
    bool overlay_hidden_for_capture_ = false;
    QPoint place_before_selector_;
    // While set (a short while after the selector closed), a move by the
    // window manager is undone.
    bool restoring_place_ = false;
    QElapsedTimer restore_place_end_;
    QPointer<RegionSelector> selector_;
    std::unique_ptr<HotkeyHook> hotkeys_;

    QSystemTrayIcon* tray_ = nullptr;
    // Polls for a tray host that starts after the program (a panel started
    // later in the session); gone once the icon is made.
    QTimer* tray_watch_ = nullptr;
    QAction* tray_run_ = nullptr;
    bool quitting_ = false;
    bool tray_hint_shown_ = false;

    // The latest check result that had an update, kept for the whole run.
    std::optional<updater::CheckResult> update_;
    bool checking_update_ = false;
    int progress_mark_ = -1;

    Json pending_look_;
    QTimer* look_timer_ = nullptr;

    AutoSync* auto_sync_ = nullptr;
};
