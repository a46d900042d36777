// A look at the theme: a window laid out like the main window in the light
// and the dark theme side by side, with the message dialog over each.
//   theme_preview [ask|warn|error|info|keys] [--shot FILE]
// With --shot it saves the whole screen to FILE after a moment and ends.

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "config_store/data_folder.h"
#include "theme/glyph_icon.h"
#include "theme/theme.h"
#include "widgets/dark_box.h"
#include "widgets/key_capture.h"
#include "widgets/win_combo.h"

namespace {

// Builds one sample window for theme t with its left edge at x, shows it and returns it so main
// can hang a dialog on it. The stylesheet is set once on the window and child widgets inherit it.
// Object names are what #name selectors in a Qt stylesheet match, so renaming one here can
// silently cut that widget off from its rule.
QWidget* preview(const theme::Theme& t, int x) {
    auto* win = new QWidget;
    win->setObjectName("mainWin");
    // Compares addresses, not contents: t must refer to theme::DARK itself, since a copy of it
    // would be titled "light".
    win->setWindowTitle(&t == &theme::DARK ? "dark" : "light");
    win->setStyleSheet(theme::build_qss(t));
    auto* row = new QHBoxLayout(win);
    row->setContentsMargins(0, 0, 0, 0);
    auto* side = new QWidget;
    side->setObjectName("sidebar");
    side->setFixedWidth(196);
    auto* nav = new QVBoxLayout(side);
    nav->setContentsMargins(10, 14, 10, 10);
    nav->setSpacing(2);
    // Each key serves twice, as the lookup into theme::NAV_TINT for the icon colour and as the
    // button's "key" property.
    const struct {
        const char* key;
        char32_t glyph;
        const char* text;
    } items[] = {{"home", 0xE721, "答题"},    {"online", 0xE774, "试卷"},   {"history", 0xE81C, "历史记录"},
                 {"bank", 0xE8F1, "题库"},    {"settings", 0xE713, "设置"}, {"about", 0xE946, "关于"}};
    for (const auto& it : items) {
        auto* b = new QPushButton(theme::glyph_icon(it.glyph, QColor(theme::NAV_TINT.at(it.key))), it.text);
        b->setObjectName("navItem");
        b->setProperty("key", it.key);
        b->setCheckable(true);
        // Wrapping in QString compares the text; a bare == on two const char* would compare
        // pointers.
        b->setChecked(QString(it.key) == "bank");
        nav->addWidget(b);
        // The layout keeps insertion order, so adding the sub-buttons inside the loop places them
        // between "online" and "history".
        if (QString(it.key) == "online")
            for (const char* sub : {"在线试卷", "历史试卷"}) {
                auto* s = new QPushButton(sub);
                s->setObjectName("navSub");
                s->setCheckable(true);
                s->setChecked(QString(sub) == "历史试卷");
                nav->addWidget(s);
            }
    }
    // The stretch takes the spare height and pushes what is added after it to the bottom of the
    // sidebar.
    nav->addStretch(1);
    auto* collapse = new QPushButton(theme::glyph_icon(0xE7B8, QColor(t.at("text")), 15), "收起主界面");
    collapse->setObjectName("navItem");
    nav->addWidget(collapse);
    auto* update = new QPushButton("发现新版本");
    update->setObjectName("updateBtn");
    nav->addWidget(update);
    auto* ver = new QLabel(QString("v") + config_store::APP_VERSION);
    ver->setObjectName("verLabel");
    nav->addWidget(ver);
    row->addWidget(side);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(28, 14, 28, 20);
    auto* title = new QLabel("题库");
    title->setObjectName("pageTitle");
    content->addWidget(title);
    auto* card = new QFrame;
    card->setObjectName("card");
    auto* inner = new QVBoxLayout(card);
    auto* section = new QLabel("常规");
    section->setObjectName("sectionTitle");
    auto* sub = new QLabel("说明文字 · Muted text 123");
    sub->setObjectName("sub");
    inner->addWidget(section);
    inner->addWidget(sub);
    auto* buttons = new QHBoxLayout;
    auto* primary = new QPushButton("开始");
    primary->setObjectName("primary");
    auto* danger = new QPushButton("停止");
    danger->setObjectName("danger");
    auto* off = new QPushButton("不可用");
    // Disabled so that this state of a button can be seen beside the enabled ones.
    off->setEnabled(false);
    buttons->addWidget(primary);
    buttons->addWidget(new QPushButton("选择区域"));
    buttons->addWidget(danger);
    buttons->addWidget(off);
    inner->addLayout(buttons);
    inner->addWidget(new QLineEdit("https://api.deepseek.com"));
    auto* combo = new WinCombo;
    combo->addItems({"最小化到托盘", "直接退出程序"});
    inner->addWidget(combo);
    inner->addWidget(new QCheckBox("开机自启"));
    content->addWidget(card);
    auto* list = new QListWidget;
    list->addItems({"第一题：下列说法正确的是", "第二题：计算 1+1", "第三题"});
    // Rows count from 0, so this selects the second entry.
    list->setCurrentRow(1);
    content->addWidget(list);
    auto* log = new QPlainTextEdit("[12:00:01] 开始监视\n[12:00:03] 答案：B");
    content->addWidget(log);
    // The sidebar is fixed at 196 of the window's 780 pixels; stretch 1 lets the content column
    // take the remaining width.
    row->addLayout(content, 1);
    win->setGeometry(x, 20, 780, 720);
    win->show();
    return win;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // With no arguments at all, value() falls back to "ask".
    const QString what = args.value(0, "ask");
    const int shot = args.indexOf("--shot");
    // indexOf gives -1 when the option is absent. The dialogs open at 500 ms, so a shot at 1500 ms
    // leaves them about a second to be painted. The file name is copied into the lambda when the
    // timer is set.
    if (shot >= 0)
        QTimer::singleShot(1500, &app, [file = args.value(shot + 1)] {
            // Window id 0 means the whole screen, which takes in both windows and their dialogs.
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
            QCoreApplication::quit();
        });
    for (const auto* t : {&theme::LIGHT, &theme::DARK}) {
        // The light window covers x 10 to 789 and the dark one starts at 810, leaving a 20 pixel
        // gap.
        QWidget* win = preview(*t, t == &theme::LIGHT ? 10 : 810);
        // Passing win as context drops the call if the window is destroyed first. Captures are by
        // value because the loop's locals are gone when the timer fires.
        QTimer::singleShot(500, win, [win, what] {
            QDialog* d = nullptr;
            if (what == "keys") {
                d = new KeyCapture(win);
            } else {
                // Anything but "ask" and "keys" gets the failure text and a single button. "warn"
                // is turned into "warning" for the box, while "error" and "info" pass through
                // unchanged.
                const bool ask = what == "ask";
                d = new DarkBox(win, ask ? "删除这条" : "保存失败",
                                ask ? "删掉这条题目？不可恢复。" : "写入 config.json 失败：Permission denied，请检查数据文件夹的权限后再试一次。",
                                what == "ask" ? "question" : what == "warn" ? "warning" : what, ask ? "删除" : "知道了",
                                ask ? std::optional<QString>("取消") : std::nullopt, ask);
            }
            // open() returns at once, so nothing here waits to delete the dialog; it deletes
            // itself on closing.
            d->setAttribute(Qt::WA_DeleteOnClose);
            // Modal to its own window only, so the dialogs over both windows can be up and used
            // together.
            d->open();
        });
    }
    // The timers fire only once this loop runs. It ends on quit() from the shot, or when the last
    // window is closed.
    return app.exec();
}
