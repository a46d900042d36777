// The home page's handlers: the watched target, the scan run, the answers
// it delivers (overlay, bank, history), asking again and the hotkeys.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <cmath>

#include "answer_text/answer_text.h"
#include "app/app_constants.h"
#include "capture/capture.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "crash_log/crash_log.h"
#include "crash_log/safe_slot.h"
#include "home/home_logic.h"
#include "home/home_page.h"
#include "hotkeys/hotkey_hook.h"
#include "main_window/main_window.h"
#include "main_window/re_ask.h"
#include "overlay/answer_overlay.h"
#include "question_bank/question_bank.h"
#include "selector/region_selector.h"
#include "unicode/code_points.h"
#include "unicode/unicode.h"
#include "widgets/dark_box.h"
#include "widgets/win_combo.h"

namespace {

QString one_line(QString s, int max_chars) {
    return unicode::cp_left(s.replace(QLatin1Char('\n'), QLatin1Char(' ')), max_chars);
}

platform::WindowRect region_of(const Json& cfg) {
    const Json r = cfg.value("region", Json::object());
    return {static_cast<int>(json::int_of(r, "left")), static_cast<int>(json::int_of(r, "top")),
            static_cast<int>(json::int_of(r, "width")), static_cast<int>(json::int_of(r, "height"))};
}

}  // namespace

void MainWindow::set_state(const QString& text, const QString& colour) {
    crash_log::safe_slot("MainWindow.set_state", [&] {
        home_->state->setText(text);
        home_->dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(colour));
    })();
}

void MainWindow::add_log(const QString& line) {
    crash_log::safe_slot("MainWindow.add_log", [&] {
        home_->log->appendPlainText(
            QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), line));
    })();
}

void MainWindow::_store(const std::function<void(Json&)>& change) {
    // The write rule: the stored record gets only these keys, and so does ours.
    config_store::update(change);
    change(cfg_);
    if (control_) control_->set_config(cfg_);
}

void MainWindow::update_region_label() {
    const home::TargetLabel label = home::target_label(cfg_);
    home_->target->setText(label.text);
    home_->target->setToolTip(label.tooltip);
    home_->target->setStyleSheet(label.style);
}

// ---- the watched target ----

void MainWindow::_open_selector(const std::function<void(const QVariantMap&)>& on_rect) {
    hide();
    // Let the windows underneath repaint before the selector freezes the screen.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    auto* selector = new RegionSelector();
    selector->setAttribute(Qt::WA_DeleteOnClose);
    selector_ = selector;
    connect(selector, &RegionSelector::selected, this, [this, on_rect](const QVariantMap& rect) {
        try {
            on_rect(rect);
        } catch (...) {
            crash_log::report_handler_failure("MainWindow._on_region");
        }
        _show_after_selector();
    });
    connect(selector, &RegionSelector::cancelled, this, [this] { _show_after_selector(); });
    selector->showFullScreen();
}

void MainWindow::_show_after_selector() {
    // Back where it was: the pop-in of show_main is for coming out of the tray.
    show();
    raise();
    activateWindow();
}

void MainWindow::select_region() { _open_selector([this](const QVariantMap& rect) { _on_region(rect); }); }

void MainWindow::_on_region(const QVariantMap& rect) {
    const Json region = {{"left", rect.value("left").toInt()},
                         {"top", rect.value("top").toInt()},
                         {"width", rect.value("width").toInt()},
                         {"height", rect.value("height").toInt()}};
    _store([&region](Json& cfg) {
        cfg["region"] = region;
        cfg["src"] = "region";
        cfg.erase("win_hwnd");
        cfg.erase("win_title");
    });
    home_->windows->setCurrentIndex(0);
    update_region_label();
    add_log(QStringLiteral("已框选：%1×%2 @ (%3,%4)")
                .arg(rect.value("width").toInt())
                .arg(rect.value("height").toInt())
                .arg(rect.value("left").toInt())
                .arg(rect.value("top").toInt()));
    set_state(QStringLiteral("区域已设置"), app::COLOR_OK);
}

void MainWindow::_fill_windows() {
    std::vector<platform::WindowInfo> windows;
    try {
        windows = capture::list_windows();
    } catch (...) {
    }
    WinCombo* combo = home_->windows;
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QStringLiteral("按窗口搜题…"));
    const auto chosen = static_cast<platform::WindowId>(json::int_of(cfg_, "win_hwnd", 0));
    int selected = 0;
    for (const auto& w : windows) {
        QVariantMap data{{"id", QVariant::fromValue<qulonglong>(w.id)},
                         {"title", QString::fromStdString(w.title)},
                         {"w", w.w},
                         {"h", w.h},
                         {"min", w.min}};
        combo->addItem(home::window_item_label(w), data);
        if (home::window_mode(cfg_) && w.id == chosen) selected = combo->count() - 1;
    }
    combo->setCurrentIndex(selected);
}

void MainWindow::reload_windows() { _fill_windows(); }

void MainWindow::on_window_pick(int index) {
    const QVariantMap w = home_->windows->itemData(index).toMap();
    if (w.isEmpty()) return;
    if (w.value("min").toBool()) {
        DarkBox box(this, QStringLiteral("窗口已最小化"), QStringLiteral("这个窗口最小化了，先还原再选。"),
                    QStringLiteral("info"));
        box.exec();
        _fill_windows();
        return;
    }
    const auto id = static_cast<long long>(w.value("id").toULongLong());
    const std::string title = w.value("title").toString().toStdString();
    _store([&](Json& cfg) {
        cfg["src"] = "window";
        cfg["win_hwnd"] = id;
        cfg["win_title"] = title;
        cfg.erase("win_ratio");
    });
    update_region_label();
    add_log(QStringLiteral("已选窗口：%1（%2×%3）").arg(w.value("title").toString()).arg(w.value("w").toInt()).arg(w.value("h").toInt()));
    set_state(QStringLiteral("已选窗口，点「开始」"), app::COLOR_OK);
}

void MainWindow::pick_win_area() {
    if (!home::window_mode(cfg_)) {
        add_log(QStringLiteral("先在下拉里选一个窗口，再框选题目区域"));
        return;
    }
    const platform::WindowRect win = capture::window_rect(static_cast<platform::WindowId>(json::int_of(cfg_, "win_hwnd")));
    if (win.width <= 0) {
        add_log(QStringLiteral("拿不到窗口位置（可能最小化了），先还原再试"));
        return;
    }
    _open_selector([this, win](const QVariantMap& rect) { _on_win_area(rect, win); });
}

void MainWindow::_on_win_area(const QVariantMap& rect, const platform::WindowRect& win) {
    const platform::WindowRect r{rect.value("left").toInt(), rect.value("top").toInt(), rect.value("width").toInt(),
                                 rect.value("height").toInt()};
    const Json ratio = home::win_ratio(r, win);
    _store([&ratio](Json& cfg) { cfg["win_ratio"] = ratio; });
    update_region_label();
    add_log(QStringLiteral("窗口内已框选：%1×%2").arg(r.width).arg(r.height));
    set_state(QStringLiteral("窗口区域已设置，点「开始」"), app::COLOR_OK);
}

// ---- the run ----

void MainWindow::toggle_run() {
    if (thread_)
        stop_run();
    else
        start_run();
}

void MainWindow::_set_run_look(bool running) {
    home_->start->setText(running ? QStringLiteral("停止") : QStringLiteral("开始"));
    home_->start->setObjectName(running ? QStringLiteral("danger") : QStringLiteral("primary"));
    home_->start->style()->unpolish(home_->start);
    home_->start->style()->polish(home_->start);
    if (tray_run_) tray_run_->setText(running ? QStringLiteral("停止扫描") : QStringLiteral("开始扫描"));
}

void MainWindow::start_run() {
    if (json::str_of(cfg_, "api_key").empty()) {
        add_log(QStringLiteral("还没配 API Key，先点右上角「设置」"));
        set_state(QStringLiteral("未配置 API Key"), app::COLOR_WARN);
        open_settings();
        return;
    }
    const bool window = home::window_mode(cfg_);
    const platform::WindowRect region = region_of(cfg_);
    if (!window && region.width <= 0) {
        add_log(QStringLiteral("还没框选区域，先点「框选区域」或「按窗口搜题」"));
        set_state(QStringLiteral("未选监控范围"), app::COLOR_WARN);
        return;
    }
    const auto hwnd = window ? static_cast<platform::WindowId>(json::int_of(cfg_, "win_hwnd")) : 0;
    auto* worker = new scan::ScanWorker(cfg_, region, hwnd);
    control_ = worker->control();
    connect(worker, &scan::ScanWorker::state, this, &MainWindow::set_state);
    connect(worker, &scan::ScanWorker::detail, this, &MainWindow::add_log);
    connect(worker, &scan::ScanWorker::ocr_done, this, [this](const QString& t) { _on_ocr(t); });
    connect(worker, &scan::ScanWorker::delta, this, [this](const QString& f) { _on_delta(f); });
    connect(worker, &scan::ScanWorker::finished_answer, this,
            [this](const QString& answer, double seconds, const scan::AnswerOrigin& origin) {
                _on_answer(answer, seconds, origin);
            });
    connect(worker, &scan::ScanWorker::failed, this, [this](const QString& t) { add_log(QStringLiteral("错误：") + t); });
    connect(worker, &scan::ScanWorker::prepare_capture, this, [this] { _hide_overlay_for_capture(); },
            Qt::BlockingQueuedConnection);
    connect(worker, &scan::ScanWorker::after_capture, this, [this] { _restore_overlay_after_capture(); });
    thread_ = scan::ScanWorker::start(worker);
    connect(thread_, &QThread::finished, this, [this, thread = thread_.data()] {
        if (thread_ == thread) {
            thread_ = nullptr;
            control_.reset();
            _set_run_look(false);
        }
    });
    _set_run_look(true);
    add_log(QStringLiteral("已开始扫描"));
    set_state(QStringLiteral("启动中…"), app::COLOR_WARN);
}

void MainWindow::stop_run() {
    if (control_) control_->stop();
    if (thread_) {
        thread_->quit();
        // Events keep flowing while we wait: the worker may be blocked on
        // us, asking to hide the overlay before its capture.
        QElapsedTimer waited;
        waited.start();
        while (thread_ && !thread_->wait(10) && waited.elapsed() < 2500)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Worker and thread delete themselves once the loop has returned.
    thread_ = nullptr;
    control_.reset();
    if (!home_) return;
    _set_run_look(false);
    set_state(QStringLiteral("已停止"), app::COLOR_IDLE);
    add_log(QStringLiteral("已停止扫描"));
}

void MainWindow::toggle_pause() {
    if (!control_) {
        add_log(QStringLiteral("还没开始"));
        return;
    }
    const bool paused = !control_->paused();
    control_->set_paused(paused);
    set_state(paused ? QStringLiteral("已暂停") : QStringLiteral("继续扫描"), paused ? app::COLOR_WARN : app::COLOR_ACCENT);
    add_log(paused ? QStringLiteral("暂停") : QStringLiteral("继续"));
}

void MainWindow::shot_once() {
    if (!control_) {
        start_run();
        return;
    }
    control_->request_once();
    add_log(QStringLiteral("手动识别一次"));
}

// ---- the overlay around captures ----

void MainWindow::_hide_overlay_for_capture() {
    overlay_hidden_for_capture_ = overlay_->isVisible() && overlay_->overlaps(cfg_.value("region", Json::object()));
    if (overlay_hidden_for_capture_) overlay_->hide();
}

void MainWindow::_restore_overlay_after_capture() {
    if (!overlay_hidden_for_capture_) return;
    overlay_hidden_for_capture_ = false;
    overlay_->show();
}

void MainWindow::_show_overlay_beside_region() {
    overlay_->place_avoiding(cfg_.value("region", Json::object()));
    overlay_->show();
}

// ---- results ----

void MainWindow::_on_ocr(const QString& text) {
    crash_log::safe_slot("MainWindow._on_ocr", [&] {
        crash_log::trace("ocr len=" + std::to_string(unicode::cp_len(text)));
        const std::string q = text.toStdString();
        if (q == last_question_) return;
        overlay_->set_text(QString());
        last_question_ = q;
        add_log(QStringLiteral("识别到：") + one_line(text, 60));
    })();
}

void MainWindow::_on_delta(const QString& fragment) {
    crash_log::safe_slot("MainWindow._on_delta", [&] {
        if (!overlay_->isVisible()) _show_overlay_beside_region();
        overlay_->append_text(fragment);
    })();
}

void MainWindow::_on_answer(const QString& raw, double seconds, const std::optional<scan::AnswerOrigin>& origin,
                            const std::optional<std::string>& question) {
    crash_log::safe_slot("MainWindow._on_answer", [&] {
        crash_log::trace("answer start len=" + std::to_string(unicode::cp_len(raw)));
        const std::string& q = question ? *question : last_question_;
        const QString answer = QString::fromStdString(answer_text::_ensure_answer_option(raw.toStdString(), q));
        if (answer != overlay_->full_text()) overlay_->set_text(answer);
        if (!overlay_->isVisible()) _show_overlay_beside_region();
        overlay_->foot()->setText(home::answer_footer(origin, seconds));
        overlay_->raise();

        const bool bank_hit = origin && origin->bank_used;
        if (!bank_hit && !q.empty() && json::bool_of(cfg_, "auto_save_bank", true) &&
            question_bank::save(q, answer.toStdString()))
            add_log(QStringLiteral("已存入本地题库"));
        config_store::append_history(config_store::history_entry(q, answer.toStdString(), home::round_to(seconds, 2)));
        crash_log::trace("answer done");
    })();
}

void MainWindow::apply_correction(const QString& text) {
    try {
        const std::string q = unicode::strip(last_question_);
        if (!q.empty() && !question_bank::save(q, text.toStdString())) {
            add_log(QStringLiteral("纠错保存失败：题库没有存下这条答案"));
            return;
        }
        if (!config_store::append_history(config_store::history_entry(q, text.toStdString(), 0, true))) {
            add_log(QStringLiteral("纠错保存失败：历史记录写不进去"));
            return;
        }
        add_log(QStringLiteral("已纠错：本地题库和历史都已更新"));
        overlay_->foot()->setText(QStringLiteral("已纠错 · 下次同一题直接用新答案"));
    } catch (const std::exception& e) {
        // Called from the overlay's dialog: nothing may escape into Qt.
        add_log(QStringLiteral("纠错保存失败：") + QString::fromUtf8(e.what()));
    }
}

void MainWindow::on_overlay_moved(QPoint pos) {
    _store([pos](Json& cfg) { cfg["overlay_pos"] = {pos.x(), pos.y()}; });
}

void MainWindow::toggle_overlay() {
    if (overlay_->isVisible()) {
        overlay_->hide();
        return;
    }
    _show_overlay_beside_region();
    overlay_->raise();
}

void MainWindow::ask_again() {
    if (last_question_.empty()) {
        add_log(QStringLiteral("还没有识别到题目"));
        return;
    }
    add_log(QStringLiteral("重问中…"));
    set_state(QStringLiteral("重问中…"), app::COLOR_ACCENT);
    overlay_->set_text(QString());
    // A new ask replaces the one still running: its fragments and result are
    // then ignored, so two answers never mix in the overlay.
    const int generation = ++re_ask_generation_;
    const std::string question = last_question_;
    auto* ask = new ReAsk(cfg_, question, generation);
    connect(ask, &ReAsk::delta, this, [this](int g, const QString& f) {
        if (g == re_ask_generation_) _on_delta(f);
    });
    connect(ask, &ReAsk::done, this, [this, question](int g, const QString& answer, double seconds) {
        if (g != re_ask_generation_) return;
        _on_answer(answer, seconds, std::nullopt, question);
        set_state(QStringLiteral("完成"), app::COLOR_OK);
    });
    connect(ask, &ReAsk::fail, this, [this](int g, const QString& text) {
        if (g != re_ask_generation_) return;
        add_log(QStringLiteral("重问失败：") + text);
        set_state(QStringLiteral("出错"), app::COLOR_ERR);
    });
    // The thread lives until its run has finished, whatever the window does.
    connect(ask, &QThread::finished, ask, &QObject::deleteLater);
    ask->start();
}

// ---- hotkeys ----

void MainWindow::setup_hotkeys() {
    // The hook words its own log line, success or failure.
    add_log(hotkeys_->setup(cfg_.value("hotkeys", Json::object())).second);
}

void MainWindow::_on_hotkey(const QString& name) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"f1", "region"}, {"f2", "pause"}, {"f3", "shot"}, {"f4", "again"}, {"f5", "overlay"}};
    QString action = name;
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
