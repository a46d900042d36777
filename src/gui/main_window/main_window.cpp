// The window's frame: sidebar, page stack, tray, showing and hiding,
// closing and quitting, and the overlay look saved while settings change.

#include "main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "app/app_constants.h"
#include "app/resource_path.h"
#include "cloud_sync/auto_sync.h"
#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "config_store/settings.h"
#include "crash_log/safe_slot.h"
#include "remote_server.h"
#include "home/home_page.h"
#include "hotkeys/hotkey_hook.h"
#include "overlay/answer_overlay.h"
#include "pages/about_page.h"
#include "pages/bank/bank_page.h"
#include "pages/history_page.h"
#include "pages/paper_hub_page.h"
#include "pages/settings/settings_page.h"
#include "question_bank/question_bank.h"
#include "theme/glyph_icon.h"
#include "theme/placeholder_hint.h"
#include "theme/system_theme.h"
#include "widgets/dark_box.h"
#include "widgets/wheel_guard.h"
#include "widgets/win_combo.h"

namespace {

// Sidebar widths in pixels: wide for icon and text, narrow for the icon alone. collapse_main()
// moves between the two.
constexpr int kSidebarWide = 196;
constexpr int kSidebarNarrow = 58;

// `key` names a tab of the paper hub: a click passes it to show_tab(), and sync_paper_nav()
// compares it with the tab the hub reports.
struct SubEntry {
    const char* key;
    const char* text;
};
// Under "试卷": the sections of the paper hub.
constexpr SubEntry kPaperSubs[] = {{"online", "在线试卷"}, {"hist", "历史试卷"}, {"dash", "试卷后台"}, {"compose", "组卷"}};

// `key` is both the page name show_page() understands and the button's "key" property, so a new
// entry also needs a branch there. Without one, a click on it changes nothing.
struct NavEntry {
    const char* key;
    char32_t glyph;
    const char* text;
};
// "home" has to stay first: build_frame() checks the first button at start, when the home page is
// the only one in the stack.
constexpr NavEntry kNav[] = {{"home", 0xE721, "答题"},
                             {"online", 0xE774, "试卷"},
                             {"history", 0xE81C, "历史记录"},
                             {"bank", 0xE8F1, "题库"},
                             {"settings", 0xE713, "设置"},
                             {"about", 0xE946, "关于"}};

// How often to look for a tray host that was not there at start.
constexpr int kTrayWatchMs = 2000;

const char* const kPreviewSample =
    "答案：**A**\n解析：由 $I_a=\\frac{U}{R_a}$ 得 $I_a=\\frac{220}{0.5}=440A$，故选 A。\n（预览效果，松手 8 秒后自动收起）";

}  // namespace

// The order of the steps matters. The session comes first because the overlay's and the sync's
// callbacks read the configuration through it, and build_frame() creates the home page and its log
// before the later steps that write to them.
MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), session_(new scan::ScanSession(config_store::load(), this)) {
    setObjectName(QStringLiteral("mainWin"));
    setWindowTitle(QString::fromUtf8(app::APP_TITLE));
    resize(980, 680);
    setMinimumSize(880, 560);
    theme_ = theme::system_is_light() ? theme::LIGHT : theme::DARK;
    theme::apply_backdrop(this, theme_ == theme::DARK);
    setStyleSheet(theme::build_qss(theme_));
    theme::watch_empty_fields(qApp);
    widgets::guard_wheel(qApp);

    // The overlay reaches the window only through these callbacks. They read the session at the
    // moment of the call, so a configuration replaced later is seen without telling the overlay
    // about a new object.
    OverlayHost host;
    host.cfg = [this]() -> const Json& { return session_->config(); };
    host.last_question = [this] { return session_->last_question(); };
    host.ask_again = [this] { ask_again(); };
    // The overlay passes the question first, while the window's method takes the corrected text
    // first.
    host.apply_correction = [this](const std::string& question, const QString& text) {
        apply_correction(text, question);
    };
    // Captures are held while the correction is open and released when it closes, so each open
    // needs its matching close.
    host.correcting = [this](bool open) { open ? session_->hold_captures() : session_->release_captures(); };
    host.watched_area = [this] { return watched_area(); };
    host.on_overlay_moved = [this](QPoint pos) { on_overlay_moved(pos); };
    overlay_ = new AnswerOverlay(std::move(host));

    // Collects a burst of look changes into one write. preview_overlay() restarts the timer each
    // time: changes at 0, 200 and 400 ms lead to a single save at about 900 ms.
    look_timer_ = new QTimer(this);
    look_timer_->setSingleShot(true);
    look_timer_->setInterval(500);
    connect(look_timer_, &QTimer::timeout, this, [this] { persist_look(); });

    build_frame();
    setup_tray();
    connect_session();
    update_region_label();
    fill_windows();
    // Said once here; the bank page keeps showing it.
    if (const std::string problem = question_bank::file_problem(); !problem.empty())
        add_log(QString::fromStdString(problem));

    hotkeys_ = std::make_unique<HotkeyHook>();
    connect(hotkeys_.get(), &HotkeyHook::hotkey, this, &MainWindow::hotkey);
    // A key press takes two hops: the hook's signal is passed on as the window's own hotkey
    // signal, and that one calls on_hotkey(). Emitting the window's signal therefore acts just
    // like a pressed key.
    connect(this, &MainWindow::hotkey, this, [this](const QString& name) { on_hotkey(name); });
    setup_hotkeys();

    AutoSync::Host sync_host;
    sync_host.cfg = [this]() -> const Json& { return session_->config(); };
    sync_host.log = [this](const QString& line) { add_log(line); };
    // A record changed by the sync goes into the session, where the overlay and the sync read it
    // from then on.
    sync_host.took = [this](const Json& saved) { session_->set_config(saved); };
    auto_sync_ = new AutoSync(std::move(sync_host), this);
    auto_sync_->start();
}

MainWindow::~MainWindow() {
    // The session goes with the window (it abandons its run); no signal of
    // it may reach the overlay once that is gone.
    delete session_;
    // The overlay was built without a parent, so Qt's clean-up of child objects would not free it.
    delete overlay_;
}

// Lays out the sidebar on the left and the page stack on the right. Only the home page is built
// here; the others join the stack when they are first asked for. Runs once, from the constructor,
// after the theme is chosen, because the icon colours come from it.
void MainWindow::build_frame() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new QWidget(this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(kSidebarWide);
    auto* side = new QVBoxLayout(sidebar_);
    side->setContentsMargins(10, 14, 10, 10);
    side->setSpacing(2);
    side->addSpacing(6);
    const QColor text_colour(theme_.at("text"));
    for (const auto& entry : kNav) {
        auto* b = new QPushButton(QString::fromUtf8(entry.text), sidebar_);
        b->setObjectName(QStringLiteral("navItem"));
        b->setCheckable(true);
        b->setProperty("key", QString::fromLatin1(entry.key));
        // collapse_main() empties the button's text, so the words are kept here to be put back on
        // expanding.
        b->setProperty("label", b->text());
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        const auto tint = theme::NAV_TINT.find(entry.key);
        b->setIcon(theme::glyph_icon(entry.glyph, tint != theme::NAV_TINT.end() ? QColor(tint->second) : text_colour, 16));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(b->text());
        // The entry is captured by value; its pointers lead to string literals, which live as long
        // as the program.
        connect(b, &QPushButton::clicked, this, [this, entry] { show_page(QString::fromLatin1(entry.key)); });
        side->addWidget(b);
        nav_items_.push_back(b);
        // Only the paper entry goes on to the loop below, which places the sub-entries directly
        // beneath it.
        if (QLatin1String(entry.key) != QLatin1String("online")) continue;
        for (const auto& sub : kPaperSubs) {
            auto* s = new QPushButton(QString::fromUtf8(sub.text), sidebar_);
            s->setObjectName(QStringLiteral("navSub"));
            s->setCheckable(true);
            s->setProperty("key", QString::fromLatin1(sub.key));
            s->setCursor(Qt::PointingHandCursor);
            s->setFocusPolicy(Qt::NoFocus);
            connect(s, &QPushButton::clicked, this, [this, sub] { open_paper_tab(QString::fromLatin1(sub.key)); });
            side->addWidget(s);
            paper_subs_.push_back(s);
        }
    }
    side->addStretch();
    collapse_btn_ = new QPushButton(QStringLiteral("收起主界面"), sidebar_);
    collapse_btn_->setObjectName(QStringLiteral("navItem"));
    collapse_icon_ = theme::glyph_icon(0xE7B8, text_colour, 15);
    collapse_btn_->setIcon(collapse_icon_);
    collapse_btn_->setIconSize(QSize(15, 15));
    collapse_btn_->setToolTip(QStringLiteral("收起左侧导航（只留图标）"));
    collapse_btn_->setCursor(Qt::PointingHandCursor);
    collapse_btn_->setFocusPolicy(Qt::NoFocus);
    connect(collapse_btn_, &QPushButton::clicked, this, crash_log::safe_slot("MainWindow.collapse_main", [this] { collapse_main(); }));
    side->addWidget(collapse_btn_);
    update_btn_ = new QPushButton(QStringLiteral("发现新版本"), sidebar_);
    update_btn_->setObjectName(QStringLiteral("updateBtn"));
    update_btn_->setCursor(Qt::PointingHandCursor);
    // Hidden from the start, so the sidebar offers an update only once other code shows the
    // button.
    update_btn_->hide();
    connect(update_btn_, &QPushButton::clicked, this, crash_log::safe_slot("MainWindow.start_update", [this] { start_update(); }));
    side->addWidget(update_btn_);
    version_label_ = new QLabel(QStringLiteral("v%1").arg(config_store::APP_VERSION), sidebar_);
    version_label_->setObjectName(QStringLiteral("verLabel"));
    side->addWidget(version_label_);
    row->addWidget(sidebar_);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    auto* content_box = new QVBoxLayout(content);
    content_box->setContentsMargins(28, 14, 28, 20);
    content_box->setSpacing(0);
    stack_ = new QStackedWidget(content);
    home_ = new HomePage(stack_);
    stack_->addWidget(home_);
    content_box->addWidget(stack_);
    row->addWidget(content, 1);
    nav_items_.front()->setChecked(true);

    connect(home_->select_region, &QPushButton::clicked, this, [this] { select_region(); });
    // The combo box calls back for a fresh list, while `activated` below fires only on a choice by
    // the user, not when code changes the selection.
    home_->windows->refresh_cb = [this] { reload_windows(); };
    connect(home_->windows, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { on_window_pick(i); });
    connect(home_->win_area, &QPushButton::clicked, this, [this] { pick_win_area(); });
    connect(home_->start, &QPushButton::clicked, this, [this] { toggle_run(); });
    connect(home_->shot, &QPushButton::clicked, this, [this] { shot_once(); });
    connect(home_->overlay, &QPushButton::clicked, this, [this] { toggle_overlay(); });
    connect(home_->again, &QPushButton::clicked, this, [this] { ask_again(); });
}

// Can be called again and again: it does nothing once the icon exists. While the desktop offers no
// tray, a timer calls it every 2 seconds, so a tray host that starts after the program is still
// picked up. Until then tray_ stays null, and closing the window ends the program.
void MainWindow::setup_tray() {
    if (tray_) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!tray_watch_) {
            tray_watch_ = new QTimer(this);
            tray_watch_->setInterval(kTrayWatchMs);
            connect(tray_watch_, &QTimer::timeout, this, [this] { setup_tray(); });
            tray_watch_->start();
        }
        return;
    }
    if (tray_watch_) {
        // This may be running inside the timer's own timeout signal, so the timer is deleted later
        // from the event loop rather than at once.
        tray_watch_->deleteLater();
        tray_watch_ = nullptr;
    }
    tray_ = new QSystemTrayIcon(app_icon(), this);
    tray_->setToolTip(QStringLiteral("Solvara · 截图搜题"));
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("显示主界面"), this, [this] { show_main(); });
    // The action is kept in a member so that its text can be changed after the menu is built.
    tray_run_ = menu->addAction(QStringLiteral("开始扫描"), this, [this] { toggle_run(); });
    menu->addAction(QStringLiteral("显示/隐藏答案窗"), this, [this] { toggle_overlay(); });
    menu->addAction(QStringLiteral("历史记录"), this, [this] { open_history(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("退出"), this, [this] { quit_app(); });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or a double click opens the window; a right click arrives with another reason
        // and is left to the context menu.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) show_main();
    });
    tray_->show();
}

// Takes the first of the three files that exists, and a standard icon of the widget style when
// none does, so the tray and the window get an icon even without the resource files.
QIcon MainWindow::app_icon() const {
    for (const char* name : {"app.ico", "app.png", "logo.png"}) {
        const QString path = QString::fromStdString(app::resource_path(name));
        if (QFile::exists(path)) return QIcon(path);
    }
    return style()->standardIcon(QStyle::SP_ComputerIcon);
}

// Built on first use and then kept, like the other page getters below. The stack is its parent and
// frees it. Callers should go through the getter, as history_ stays null until the page was asked
// for once.
HistoryPage* MainWindow::history() {
    if (!history_) {
        history_ = new HistoryPage(theme::theme_colors(theme_), stack_);
        stack_->addWidget(history_);
    }
    return history_;
}

// The hub gets a function rather than the bank page itself, so opening the hub does not have to
// build the bank. on_tab lets it report a tab change, which then moves the mark in the sidebar.
PaperHubPage* MainWindow::hub() {
    if (!hub_) {
        hub_ = new PaperHubPage(theme::theme_colors(theme_), [this] { return bank(); }, stack_);
        hub_->on_tab = [this](const QString& key) { sync_paper_nav(key); };
        stack_->addWidget(hub_);
    }
    return hub_;
}

BankPage* MainWindow::bank() {
    if (!bank_) {
        bank_ = new BankPage(theme::theme_colors(theme_), [this] { show_page(QStringLiteral("home")); }, stack_);
        stack_->addWidget(bank_);
    }
    return bank_;
}

// The page is handed the configuration as it is when first built; open_settings() passes the
// current one again before showing it. A save comes back through on_settings_saved(), and a look
// being tried out through preview_overlay().
SettingsPage* MainWindow::settings() {
    if (!settings_) {
        settings_ = new SettingsPage(
            session_->config(), theme_, [this](const Json& record) { on_settings_saved(record); },
            [this] { show_page(QStringLiteral("home")); }, stack_);
        settings_->on_preview = [this](const Json& look) { preview_overlay(look); };
        stack_->addWidget(settings_);
    }
    return settings_;
}

// The service address is read once, when the page is first built, so a later change of it in the
// settings does not reach this page through here.
AboutPage* MainWindow::about() {
    if (!about_) {
        about_ = new AboutPage(theme_ == theme::DARK, QString::fromStdString(config_store::key::service_base(cfg())),
                               [this](QLabel* status) { about_check(status); }, stack_);
        stack_->addWidget(about_);
    }
    return about_;
}

// Builds the page if needed, brings it to the front and marks its sidebar entries. An unknown name
// returns before anything has changed. A failure while building or reloading is logged and goes no
// further, so a broken page does not take the window down.
void MainWindow::show_page(const QString& name) {
    try {
        // Only the chosen branch is evaluated, so only the requested page is built.
        QWidget* page = name == QLatin1String("home")       ? static_cast<QWidget*>(home_)
                        : name == QLatin1String("online")   ? static_cast<QWidget*>(hub())
                        : name == QLatin1String("history")  ? static_cast<QWidget*>(history())
                        : name == QLatin1String("bank")     ? static_cast<QWidget*>(bank())
                        : name == QLatin1String("settings") ? static_cast<QWidget*>(settings())
                        : name == QLatin1String("about")    ? static_cast<QWidget*>(about())
                                                            : nullptr;
        if (!page) return;
        stack_->setCurrentWidget(page);
        current_page_ = name;
        // Every button is set, not just the new one: a checkable button toggles itself on a click,
        // so a second click on the current page would otherwise leave it unmarked.
        for (QPushButton* b : nav_items_) b->setChecked(b->property("key").toString() == name);
        // The page comparison comes first: it is false while hub_ is still null, so current_tab()
        // is not called on a missing hub.
        for (QPushButton* s : paper_subs_)
            s->setChecked(page == hub_ && s->property("key").toString() == hub_->current_tab());
        // These two pages read their contents again on every visit, since a kept page would
        // otherwise show what it held last time.
        if (page == history_) history_->reload();
        if (page == bank_) bank_->reload();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show_page %s: %s\n", name.toUtf8().constData(), e.what());
        add_log(QStringLiteral("切换页面出错：%1").arg(name));
    }
}

// The page is switched before the window comes up, so the previous page does not flash by.
void MainWindow::open_history() {
    show_page(QStringLiteral("history"));
    show_main();
}

void MainWindow::open_online(const QString& code) {
    // The wrapped function is called at once, at the closing "()", so holding `code` by reference
    // is fine.
    crash_log::safe_slot("MainWindow.open_online", [this, &code] {
        const QString trimmed = code.trimmed();
        // A blank code is dropped entirely: neither the page nor the window changes.
        if (trimmed.isEmpty()) return;
        show_page(QStringLiteral("online"));
        // Caught here rather than by the outer wrapper, so the window still comes forward when the
        // paper fails to open.
        try {
            hub()->open_online(trimmed);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "open_online: %s\n", e.what());
        }
        show_main();
    })();
}

// show_page() goes first because it brings the hub to the front and marks the tab it was on;
// show_tab() then moves to the wanted one.
void MainWindow::open_paper_tab(const QString& key) {
    show_page(QStringLiteral("online"));
    try {
        hub()->show_tab(key);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "open_paper_tab %s: %s\n", key.toUtf8().constData(), e.what());
    }
}

// Moves the mark among the sub-entries only. It is the hub's way back to the sidebar when a tab
// changes inside the page.
void MainWindow::sync_paper_nav(const QString& key) {
    crash_log::safe_slot("MainWindow.sync_paper_nav", [this, &key] {
        for (QPushButton* s : paper_subs_) s->setChecked(s->property("key").toString() == key);
    })();
}

void MainWindow::open_settings() {
    // A hidden window stays hidden (the first start without a key opens it).
    settings()->set_cfg(session_->config());
    // Without a key, the key is what the user came for.
    if (config_store::key::api_key(cfg()).empty()) settings()->show_key_page();
    show_page(QStringLiteral("settings"));
}

void MainWindow::open_bank() {
    show_page(QStringLiteral("bank"));
    show_main();
}

void MainWindow::show_main() {
    // Has to be read before showNormal(), after which the window is visible in any case. Only a
    // window that was hidden gets the entrance animation.
    const bool was_hidden = !isVisible();
    showNormal();
    raise();
    activateWindow();
    if (!was_hidden || !config_store::key::animations(cfg())) return;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. With an area from 0 to 1919 and a width of 980, the bounds are 8 and
        // 931, so x = 1500 becomes 931; with an area ending at 899 both bounds are 8.
        const int x = std::clamp(this->x(), area.left() + 8, std::max(area.left() + 8, area.right() - width() - 8));
        const int y = std::clamp(this->y(), area.top() + 8, std::max(area.top() + 8, area.bottom() - height() - 8));
        move(x, y);
    }
    const QPoint end = pos();
    // The window starts 14 pixels low and fully transparent, matching the start values below, so
    // it does not jump when the animation begins.
    move(end + QPoint(0, 14));
    setWindowOpacity(0.0);
    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(220);
    slide->setStartValue(end + QPoint(0, 14));
    slide->setEndValue(end);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(200);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(slide);
    group->addAnimation(fade);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Switches the sidebar between its two widths. The state flips at once and the texts follow it,
// while only the width is animated, so another click during the animation simply turns it round.
void MainWindow::collapse_main() {
    collapsed_ = !collapsed_;
    const int target = collapsed_ ? kSidebarNarrow : kSidebarWide;
    auto* group = new QParallelAnimationGroup(this);
    // A fixed width is a minimum and a maximum of the same value, so both are animated together;
    // moving one alone would be stopped by the other.
    for (const char* prop : {"minimumWidth", "maximumWidth"}) {
        auto* a = new QPropertyAnimation(sidebar_, prop, group);
        a->setDuration(220);
        // Starts from the width shown now, not from the full wide or narrow one, so a click in
        // mid-animation causes no jump.
        a->setStartValue(sidebar_->width());
        a->setEndValue(target);
        a->setEasingCurve(QEasingCurve::OutCubic);
        group->addAnimation(a);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
    for (QPushButton* b : nav_items_) {
        const QString label = b->property("label").toString();
        b->setText(collapsed_ ? QString() : label);
        b->setToolTip(label);
        b->setStyleSheet(collapsed_ ? QStringLiteral("QPushButton#navItem{text-align:center;padding:8px 0;}") : QString());
    }
    // The narrow bar has no room for the sub-entries' words: they would
    // leave a blank gap under "试卷". They keep their texts for expanding.
    for (QPushButton* s : paper_subs_) s->setVisible(!collapsed_);
    collapse_btn_->setText(collapsed_ ? QStringLiteral("»") : QStringLiteral("收起主界面"));
    // The narrow bar has room for the "»" alone: its icon would push it out.
    collapse_btn_->setIcon(collapsed_ ? QIcon() : collapse_icon_);
    collapse_btn_->setStyleSheet(collapsed_ ? QStringLiteral("QPushButton#navItem{text-align:center;padding:6px 0;font-size:16px;}")
                                            : QString());
    collapse_btn_->setToolTip(collapsed_ ? QStringLiteral("展开左侧导航") : QStringLiteral("收起左侧导航（只留图标）"));
    update_btn_->setText(collapsed_ ? QString() : update_button_text());
    version_label_->setVisible(!collapsed_);
}

// With a tray, a close by the user is always ignored as an event and turned into hiding or
// quitting, as configured or as answered. Without one, or once quit_app() has set quitting_, the
// event is accepted and the overlay is closed along with the window.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (tray_ && !quitting_) {
        QString action = QString::fromStdString(config_store::key::close_action(cfg()));
        // Cancelling the question does not keep the window open: as its text says, it ends the
        // program.
        if (action == QLatin1String("ask"))
            action = ask_yes(this, QStringLiteral("关闭 Solvara"),
                             QStringLiteral("要最小化到托盘，让它在后台继续待命吗？\n\n选「取消」= 直接退出程序。"),
                             QStringLiteral("确定"), /*danger=*/false)
                         ? QStringLiteral("tray")
                         : QStringLiteral("exit");
        event->ignore();
        if (action == QLatin1String("tray"))
            hide_to_tray();
        else
            quit_app();
        return;
    }
    if (!tray_)
        session_->abandon();  // closing ends the program
    else
        stop_run();
    overlay_->close();
    event->accept();
    // run() turns off quitting on the last closed window, so without this the process would go on
    // with nothing to show.
    if (!tray_) quit_app();
}

// Puts the window back where it was before the area selector, in case the window manager places it
// elsewhere on showing it again. After 800 ms the next move ends this and is left as it is.
void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Long enough for the manager's placement to arrive, short enough not
    // to fight a drag by the user.
    constexpr int kRestoreMs = 800;
    if (!restoring_place_) return;
    if (restore_place_end_.elapsed() > kRestoreMs) {
        restoring_place_ = false;
        return;
    }
    // move() leads to another move event; the comparison ends that chain as soon as the position
    // is right.
    if (pos() != place_before_selector_) move(place_before_selector_);
}

void MainWindow::hide_to_tray() {
    auto hide_now = [this] {
        hide();
        // The fade leaves the opacity at 0. Without this reset, a later show_main() with
        // animations off would bring up an invisible window.
        setWindowOpacity(1.0);
        // The notice about running on in the background appears only the first time the window is
        // hidden.
        if (tray_ && !tray_hint_shown_) {
            tray_hint_shown_ = true;
            tray_->showMessage(QStringLiteral("Solvara 还在后台"),
                               QStringLiteral("点托盘图标可以再打开；要彻底退出请右键托盘 → 退出。"),
                               QSystemTrayIcon::Information, 3000);
        }
    };
    if (!config_store::key::animations(cfg())) {
        hide_now();
        return;
    }
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(140);
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InCubic);
    // The window is hidden only when the fade has finished; hiding it earlier would cut the fade
    // off.
    connect(fade, &QPropertyAnimation::finished, this, hide_now);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::quit_app() {
    // Set before anything is closed, so a close event arriving during the shutdown is accepted
    // instead of asking the user again.
    quitting_ = true;
    // Nothing may stream on past the end: an answer under way is cut off.
    session_->abandon();
    overlay_->close();
    if (tray_) tray_->hide();
    QCoreApplication::quit();
}

// Shows a look on the overlay at once with a sample answer, and leaves saving to the timer. Each
// call replaces the look before it, so only the last one is written. It is queued even when the
// preview itself fails.
void MainWindow::preview_overlay(const Json& look) {
    try {
        overlay_->preview(look, QString::fromUtf8(kPreviewSample));
    } catch (const std::exception& e) {
        std::printf("preview failed: %s\n", e.what());
    }
    pending_look_ = look;
    look_timer_->start();
}

void MainWindow::persist_look() {
    if (pending_look_.is_null() || pending_look_.empty()) return;
    try {
        // The pending look is taken out before the write, so a failed write is not repeated and a
        // further timeout without a new change does nothing.
        const Json look = std::exchange(pending_look_, Json());
        Json saved;
        // Only the keys of the look are set in the record; the other settings keep their values.
        // `saved` receives the record for the session.
        config_store::update(
            [&look](Json& cfg) {
                // Strings stay as they are, numbers become whole (12.7 gives 12), and other kinds
                // such as true or null become 0.
                for (const auto& [key, value] : look.items())
                    cfg[key] = value.is_string() ? value : Json(value.is_number() ? value.get<long long>() : 0LL);
            },
            &saved);
        // The session has to hold the saved record before the override goes: the overlay reads the
        // configuration through the session, and in the other order it could fall back to the old
        // look.
        session_->set_config(saved);
        overlay_->clear_override();
        overlay_->apply_settings();
    } catch (const std::exception& e) {
        std::printf("persist look failed: %s\n", e.what());
    }
}

// Ignores the record it is given and loads the stored one again, so the session works with what
// was really saved. The hotkeys are then registered anew, because their keys may have changed.
void MainWindow::on_settings_saved(const Json&) {
    overlay_->clear_override();
    overlay_->title()->setText(QStringLiteral("答案"));
    session_->set_config(config_store::load());
    add_log(QStringLiteral("设置已保存"));
    setup_hotkeys();
    // The record reaches a running service too, which a plain start would leave as it was.
    if (const std::string line = remote_server::follow_settings_log_line(cfg()); !line.empty())
        add_log(QString::fromStdString(line));
    // Comes after set_config(), since the overlay takes its settings from the session's
    // configuration.
    overlay_->apply_settings();
}
