// The home page's handlers: the watched target, the run (a ScanSession),
// the answers it reports shown in the overlay, and the hotkeys.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTime>

#include "app/app_constants.h"
#include "capture/capture.h"
#include "config_store/settings.h"
#include "crash_log/crash_log.h"
#include "crash_log/safe_slot.h"
#include "home/home_logic.h"
#include "home/home_page.h"
#include "hotkeys/hotkey_hook.h"
#include "main_window/main_window.h"
#include "overlay/answer_overlay.h"
#include "selector/region_selector.h"
#include "widgets/dark_box.h"
#include "widgets/key_capture.h"
#include "widgets/win_combo.h"

// Safe_slot returns a callable, so the trailing () is what runs the body. The session's state
// signal is connected straight to this method, and the pickers below call it directly.
void MainWindow::set_state(const QString& text, const QString& colour) {
    crash_log::safe_slot("MainWindow.set_state", [&] {
        home_->state->setText(text);
        home_->dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour));
    })();
}

// Both values go into one arg call, which fills the placeholders in a single pass: a log line that
// itself contains %1 or %2 is printed as it is.
void MainWindow::add_log(const QString& line) {
    crash_log::safe_slot("MainWindow.add_log", [&] {
        home_->log->appendPlainText(
            QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), line));
    })();
}

// Text, tooltip and style are all derived from the current config and nothing here watches it, so
// callers that change the target must call this after session_->store, not before.
void MainWindow::update_region_label() {
    const home::TargetLabel label = home::target_label(cfg());
    home_->target->setText(label.text);
    home_->target->setToolTip(label.tooltip);
    home_->target->setStyleSheet(label.style);
}

// ---- the watched target ----

void MainWindow::open_selector(const std::function<void(const QVariantMap&)>& on_rect) {
    // Must be read before hide(), as show_after_selector moves the window back to exactly this
    // point.
    place_before_selector_ = pos();
    hide();
    // Let the windows underneath repaint before the selector freezes the screen.
    for (int i = 0; i < 5; ++i) {
        // Five rounds of 20 ms give at least 100 ms. Events have to be processed in between, since
        // sleeping alone would leave our own hide request and pending repaints waiting.
        QApplication::processEvents();
        QThread::msleep(20);
    }
    auto* selector = new RegionSelector();
    // The selector owns itself: closing it deletes it, and the QPointer selector_ then turns null
    // instead of dangling.
    selector->setAttribute(Qt::WA_DeleteOnClose);
    selector_ = selector;
    // The callback is captured by value because this function returns long before the user
    // finishes dragging.
    connect(selector, &RegionSelector::selected, this, [this, on_rect](const QVariantMap& rect) {
        // An exception from the callback is reported and goes no further, so the hidden main
        // window still comes back below. Without this a failed selection would leave the user with
        // no window.
        try {
            on_rect(rect);
        } catch (...) {
            crash_log::report_handler_failure("MainWindow.on_region");
        }
        show_after_selector();
    });
    connect(selector, &RegionSelector::cancelled, this, [this] { show_after_selector(); });
    selector->showFullScreen();
}

void MainWindow::show_after_selector() {
    // Back where it was: the pop-in of show_main is for coming out of the tray.
    // A window manager may place the window afresh when it is mapped again
    // (openbox ignores a program's position hint): moveEvent puts it back.
    move(place_before_selector_);
    // Set, with its timer started, before show(), because mapping the window can already bring the
    // move that has to be undone.
    restoring_place_ = true;
    restore_place_end_.start();
    show();
    raise();
    activateWindow();
}

void MainWindow::select_region() { open_selector([this](const QVariantMap& rect) { on_region(rect); }); }

// Switches the target to a fixed screen region. The config is stored first, since the label reads
// it and retarget comes last, once the new target is in place.
void MainWindow::on_region(const QVariantMap& rect) {
    const Json region = {{"left", rect.value("left").toInt()},
                         {"top", rect.value("top").toInt()},
                         {"width", rect.value("width").toInt()},
                         {"height", rect.value("height").toInt()}};
    session_->store([&region](Json& cfg) {
        cfg["region"] = region;
        cfg["src"] = "region";
        // Drops the window chosen before, so no stale handle or title stays beside a region
        // target.
        cfg.erase("win_hwnd");
        cfg.erase("win_title");
    });
    // Index 0 is the prompt entry, which carries no data. If the change reaches on_window_pick, it
    // finds an empty map and returns without touching the config just stored.
    home_->windows->setCurrentIndex(0);
    update_region_label();
    add_log(QStringLiteral("已框选：%1×%2 @ (%3,%4)")
                .arg(rect.value("width").toInt())
                .arg(rect.value("height").toInt())
                .arg(rect.value("left").toInt())
                .arg(rect.value("top").toInt()));
    set_state(QStringLiteral("区域已设置"), app::COLOR_OK);
    session_->retarget();
}

// Rebuilds the list from the windows open now and selects the saved one again. If listing throws,
// the list stays empty and the combo shows just its prompt.
void MainWindow::fill_windows() {
    std::vector<platform::WindowInfo> windows;
    try {
        windows = capture::list_windows();
    } catch (...) {
    }
    WinCombo* combo = home_->windows;
    // Clearing, adding and selecting would otherwise emit index changes that look like a pick by
    // the user. The blocker lasts until the function returns, so the final setCurrentIndex is
    // silent too.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QStringLiteral("按窗口搜题…"));
    const auto chosen = static_cast<platform::WindowId>(config_store::key::win_hwnd(cfg()));
    int selected = 0;
    for (const auto& w : windows) {
        // This map is what on_window_pick reads back, so the keys must match there. The size and
        // the minimized flag are a snapshot from the time of listing.
        QVariantMap data{{"id", QVariant::fromValue<qulonglong>(w.id)},
                         {"title", QString::fromStdString(w.title)},
                         {"w", w.w},
                         {"h", w.h},
                         {"min", w.min}};
        combo->addItem(home::window_item_label(w), data);
        // The label cuts long titles; the tooltip has the whole one.
        if (!w.title.empty()) combo->setItemData(combo->count() - 1, QString::fromStdString(w.title), Qt::ToolTipRole);
        // The item just added is at count() - 1: with the prompt at 0, the first window gets index
        // 1. A saved window that is no longer listed leaves the selection on the prompt.
        if (scan::window_mode(cfg()) && w.id == chosen) selected = combo->count() - 1;
    }
    combo->setCurrentIndex(selected);
}

void MainWindow::reload_windows() { fill_windows(); }

void MainWindow::on_window_pick(int index) {
    const QVariantMap w = home_->windows->itemData(index).toMap();
    // The prompt entry and an index of -1 both give an empty map, which means no window was
    // picked.
    if (w.isEmpty()) return;
    if (w.value("min").toBool()) {
        DarkBox box(this, QStringLiteral("窗口已最小化"), QStringLiteral("这个窗口最小化了，先还原再选。"),
                    QStringLiteral("info"));
        box.exec();
        // Listing again after the dialog closes picks up a window restored meanwhile, and puts the
        // selection back on the saved target, as the refused pick was never stored.
        fill_windows();
        return;
    }
    // The id is kept in the config as a signed number; fill_windows casts it back to WindowId
    // before comparing.
    const auto id = static_cast<long long>(w.value("id").toULongLong());
    const std::string title = w.value("title").toString().toStdString();
    session_->store([&](Json& cfg) {
        cfg["src"] = "window";
        cfg["win_hwnd"] = id;
        cfg["win_title"] = title;
        // The framed area belonged to the window chosen before, so a new pick starts with the
        // whole window.
        cfg.erase("win_ratio");
    });
    update_region_label();
    add_log(QStringLiteral("已选窗口：%1（%2×%3）").arg(w.value("title").toString()).arg(w.value("w").toInt()).arg(w.value("h").toInt()));
    set_state(QStringLiteral("已选窗口，点「开始」"), app::COLOR_OK);
    session_->retarget();
}

void MainWindow::pick_win_area() {
    if (!scan::window_mode(cfg())) {
        add_log(QStringLiteral("先在下拉里选一个窗口，再框选题目区域"));
        return;
    }
    // Measured before the selector opens and carried by value in the callback, so on_win_area
    // relates the drawn rectangle to the window's place at this moment. A width of zero or less is
    // taken as no usable position.
    const platform::WindowRect win = capture::window_rect(static_cast<platform::WindowId>(config_store::key::win_hwnd(cfg())));
    if (win.width <= 0) {
        add_log(QStringLiteral("拿不到窗口位置（可能最小化了），先还原再试"));
        return;
    }
    open_selector([this, win](const QVariantMap& rect) { on_win_area(rect, win); });
}

// Only the result of win_ratio is stored, not the screen rectangle; watched_area later turns it
// back into pixels using the window's place at that time.
void MainWindow::on_win_area(const QVariantMap& rect, const platform::WindowRect& win) {
    const platform::WindowRect r{rect.value("left").toInt(), rect.value("top").toInt(), rect.value("width").toInt(),
                                 rect.value("height").toInt()};
    const Json ratio = home::win_ratio(r, win);
    session_->store([&ratio](Json& cfg) { cfg["win_ratio"] = ratio; });
    update_region_label();
    add_log(QStringLiteral("窗口内已框选：%1×%2").arg(r.width).arg(r.height));
    set_state(QStringLiteral("窗口区域已设置，点「开始」"), app::COLOR_OK);
}

// ---- the run ----

void MainWindow::connect_session() {
    connect(session_, &scan::ScanSession::state, this, &MainWindow::set_state);
    connect(session_, &scan::ScanSession::log, this, &MainWindow::add_log);
    connect(session_, &scan::ScanSession::running_changed, this, &MainWindow::set_run_look);
    connect(session_, &scan::ScanSession::needs_key, this, &MainWindow::open_settings);
    // A new question or a new ask makes the answer shown stale, its footer too.
    const auto clear_overlay = [this] {
        // Emptying the text also matters for streaming: show_delta appends, so without this a new
        // answer would be added to the end of the old one.
        overlay_->set_text(QString());
        overlay_->set_footer(QString());
    };
    connect(session_, &scan::ScanSession::question, this, clear_overlay);
    connect(session_, &scan::ScanSession::asking_again, this, clear_overlay);
    connect(session_, &scan::ScanSession::answer_failed, this, &MainWindow::show_failure);
    connect(session_, &scan::ScanSession::delta, this, &MainWindow::show_delta);
    connect(session_, &scan::ScanSession::answer, this, &MainWindow::show_answer);
    connect(session_, &scan::ScanSession::corrected, this,
            [this] { overlay_->set_footer(QStringLiteral("已纠错 · 下次同一题直接用新答案")); });
    // These two work as a pair around each capture: the first may hide the overlay and notes that
    // it did, the second undoes just that.
    connect(session_, &scan::ScanSession::prepare_capture, this, &MainWindow::hide_overlay_for_capture);
    connect(session_, &scan::ScanSession::after_capture, this, &MainWindow::restore_overlay_after_capture);
}

// Only asks the session to change. The button and tray texts follow from running_changed through
// set_run_look, so they show the session's state and not what was clicked.
void MainWindow::toggle_run() {
    if (session_->running())
        stop_run();
    else
        start_run();
}

void MainWindow::set_run_look(bool running) {
    home_->start->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    home_->start->setObjectName(running ? QStringLiteral("danger") : QStringLiteral("primary"));
    // A style sheet rule that selects by object name is not applied again when the name changes;
    // unpolish and polish force it, or the button would keep its old colours.
    home_->start->style()->unpolish(home_->start);
    home_->start->style()->polish(home_->start);
    // The pointer is null until a tray entry has been made, so a session without a tray skips
    // this.
    if (tray_run_) tray_run_->setText(running ? QStringLiteral("停止扫描") : QStringLiteral("开始扫描"));
}

void MainWindow::start_run() { session_->start(); }

void MainWindow::stop_run() { session_->stop(); }

void MainWindow::toggle_pause() { session_->toggle_pause(); }

void MainWindow::shot_once() { session_->shot_once(); }

void MainWindow::ask_again() { session_->ask_again(); }

// The question is passed in rather than read from the session, since a new one may have been
// recognised while the user was typing the correction.
void MainWindow::apply_correction(const QString& text, const std::string& question) {
    session_->apply_correction(question, text);
}

// ---- the overlay around captures ----

void MainWindow::hide_overlay_for_capture() {
    // Worked out afresh for each capture, and true only if the overlay was visible and in the way.
    // One the user had hidden gives false, so restore_overlay_after_capture will not bring it up.
    overlay_hidden_for_capture_ = overlay_->isVisible() && overlay_->overlaps(config_store::key::region(cfg()));
    if (overlay_hidden_for_capture_) overlay_->hide();
    // Whatever else of ours is on show (this window, a dialog) stays where
    // it is and is left out of the picture instead.
    std::vector<platform::WindowId> own;
    // An overlay hidden just above fails isVisible() here, hence the separate push after the loop.
    // The windowHandle() test skips widgets without a native window, for which winId() would
    // create one.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowHandle()) own.push_back(static_cast<platform::WindowId>(w->winId()));
    // Hidden for the capture, it is drawn again right after: no news either.
    if (overlay_hidden_for_capture_) own.push_back(static_cast<platform::WindowId>(overlay_->winId()));
    session_->set_own_windows(std::move(own));
}

QRect MainWindow::watched_area() const {
    if (!scan::window_mode(cfg())) {
        const scan::Region r = scan::region_of(cfg());
        return QRect(r.left, r.top, r.width, r.height);
    }
    const platform::WindowRect win = capture::window_rect(scan::window_of(cfg()));
    const QRect whole(win.left, win.top, win.width, win.height);
    // The part the worker crops from the window's picture.
    const auto it = cfg().find("win_ratio");
    // Without a stored ratio, or when ratio_box yields nothing, the whole window is used.
    const auto box = it == cfg().end() ? std::nullopt : scan::ratio_box(whole.size(), *it);
    // The box is relative to the window's corner and is shifted to screen coordinates: with the
    // window at (100, 50), a box at (10, 20) ends up at (110, 70).
    return box ? box->translated(whole.topLeft()) : whole;
}

void MainWindow::restore_overlay_after_capture() {
    if (!overlay_hidden_for_capture_) return;
    // Cleared before showing, so a second call without a new capture does nothing.
    overlay_hidden_for_capture_ = false;
    overlay_->show();
}

void MainWindow::show_overlay_beside_region() {
    // Placed before it is shown, so it does not flash up at its former position first.
    overlay_->place_avoiding(config_store::key::region(cfg()));
    overlay_->show();
}

// ---- answers ----

void MainWindow::show_delta(const QString& fragment) {
    crash_log::safe_slot("MainWindow.on_delta", [&] {
        // The first fragment brings up a hidden overlay. This is tested for each fragment, so an
        // overlay closed in the middle of an answer returns with the next one.
        if (!overlay_->isVisible()) show_overlay_beside_region();
        overlay_->append_text(fragment);
    })();
}

void MainWindow::show_answer(const QString& answer, double seconds, const scan::AnswerOrigin& origin, bool re_asked) {
    crash_log::safe_slot("MainWindow.on_answer", [&] {
        // After streaming, the overlay usually holds this text already; it is replaced only if it
        // differs, for instance when no fragments came or the final answer was changed.
        if (answer != overlay_->full_text()) overlay_->set_text(answer);
        if (!overlay_->isVisible()) show_overlay_beside_region();
        // A repeated ask passes no origin, so the footer is worded without one.
        overlay_->set_footer(home::answer_footer(re_asked ? std::nullopt : std::optional(origin), seconds));
        overlay_->raise();
    })();
}

void MainWindow::show_failure(const QString& text) {
    // Only an overlay on show says so: a hidden one is the user's choice.
    if (!overlay_->isVisible()) return;
    overlay_->show_failure(home::failure_footer(text));
}

void MainWindow::on_overlay_moved(QPoint pos) {
    // Two numbers in braces make a JSON array, so a move to (40, 60) is stored as [40, 60].
    session_->store([pos](Json& cfg) { cfg["overlay_pos"] = {pos.x(), pos.y()}; });
}

void MainWindow::toggle_overlay() {
    if (overlay_->isVisible()) {
        overlay_->hide();
        return;
    }
    show_overlay_beside_region();
    overlay_->raise();
}

// ---- hotkeys ----

void MainWindow::setup_hotkeys() {
    // The hook words its own log line, success or failure.
    add_log(hotkeys_->setup(config_store::key::hotkeys(cfg())).second);
    // Reads the same config entry that setup was given, so the hint on the home page names the
    // configured keys.
    home_->keys->setText(home::hotkey_hint(config_store::key::hotkeys(cfg())));
}

void MainWindow::on_hotkey(const QString& name) {
    // Choosing a new hotkey: that press is the dialog's, not an action.
    if (KeyCapture::any_shown()) return;
    static const std::pair<const char*, const char*> aliases[] = {
        {"f1", "region"}, {"f2", "pause"}, {"f3", "shot"}, {"f4", "again"}, {"f5", "overlay"}};
    QString action = name;
    // Compares with the name as received, not with action, so one alias cannot lead on to another.
    // For example, "f4" becomes "again" and calls ask_again; "again" itself passes through
    // unchanged, and an unknown name matches no branch and is ignored.
    for (const auto& [alias, real] : aliases)
        if (name == QLatin1String(alias)) action = QString::fromLatin1(real);
    if (action == QLatin1String("region"))
        select_region();
    else if (action == QLatin1String("pause"))
        toggle_pause();
    else if (action == QLatin1String("shot"))
        shot_once();
    else if (action == QLatin1String("again"))
        ask_again();
    else if (action == QLatin1String("overlay"))
        toggle_overlay();
}
