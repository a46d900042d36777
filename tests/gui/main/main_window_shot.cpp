// The main window on a real display for scripts/screenshots.sh:
//   main_window_shot [main [collapsed|picker|keys]|stream|failure|bank|page NAME [SUB-PAGE [list|qr|shown|colour]|edit|import|menu|addall|wide]]
// "main" shows the window with a framed region and a few log lines; with
// "collapsed" the sidebar folded to icons, "picker" the window list open,
// "keys" other hotkeys than F1 … F5 in the hint line;
// "stream" also streams a choice answer with formulas into the overlay;
// "failure" shows the overlay after the model refused the request, "bank"
// after an answer with a long analysis came from the bank;
// "page NAME" opens that page over a sample bank and history; "page bank
// menu" opens the paper menu, "page history|bank wide" widens the list as a
// user would have, "page history addall" the confirmation of
// adding every row, "page settings 1" lists the devices of a sync code
// ("page settings 1 list" scrolled down to them), "page settings 1 qr"
// opens its pairing QR code, "page settings 2 shown"
// shows a key in clear, "page settings 4 colour" opens the colour dialog,
// "page settings 0 remote" switches the phone remote on and "page settings
// 0 remoteqr" shows its QR code as well.
// Prints "shown" once the window has painted and, for "stream", "failure"
// and "bank", "done" when the overlay shows its end state; runs until ended.

#include <QCheckBox>
#include <QApplication>
#include <QEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

#include "app/qt_texts.h"
#include "config_store/configuration.h"
#include "home/home_page.h"
#include "widgets/win_combo.h"
#include "main_window/main_window.h"
#include "pages/bank/bank_page.h"
#include "pages/history_page.h"
#include "pages/settings/devices_page.h"
#include "pages/settings/remote_card.h"
#include "pages/settings/settings_page.h"
#include "question_bank/question_bank.h"
#include "shot_data.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> then) : then_(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && then_) QTimer::singleShot(0, std::exchange(then_, nullptr));
        return false;
    }

private:
    std::function<void()> then_;
};

const char* const kQuestion = "下列函数中，在 R 上单调递减的是\nA．y=x\nB．y=-½x+1\nC．y=x²\nD．y=2ˣ";
const char* const kAnswer =
    "答案：B\n解析：一次函数 $y=kx+b$ 中 $k=-\\frac{1}{2}<0$，所以 $y=-\\frac{1}{2}x+1$ 在 R 上单调递减；"
    "$y=x^2$ 先减后增，$y=2^x$ 递增，**故选 B**。";

// A bank answer with a long analysis: the overlay grows to hold it.
const char* const kBankAnswer =
    "答案：B\n解析：一次函数 $y=kx+b$ 中，$k<0$ 时函数在 R 上单调递减。\n"
    "A 中 $k=1>0$，递增；B 中 $k=-\\frac{1}{2}<0$，递减；C 是二次函数，在 $(-\\infty,0)$ 上递减、在 $(0,+\\infty)$ 上递增；"
    "D 是指数函数，底数 $2>1$，在 R 上递增。\n**故选 B**。";

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    install_chinese_qt_texts(app);
    app.setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("main");
    const bool stream = mode == "stream";
    const QString page = mode == "page" && argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    question_bank::init_db();
    if (!page.isEmpty()) {
        shot_data::fill_bank(300);
        shot_data::fill_history();
    }
    const QString extra = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    const QString last = argc > 1 ? QString::fromUtf8(argv[argc - 1]) : QString();
    config_store::update([&](Json& c) {
        c["region"] = {{"left", 80}, {"top", 120}, {"width", 640}, {"height", 360}};
        c["animations"] = false;
        if (mode == "main" && extra == "keys") c["hotkeys"] = {{"region", "F6"}, {"pause", "F7"}, {"shot", "F8"}, {"again", "F9"}, {"overlay", "F10"}};
        if (last == "shown") c["api_key"] = "sk-3f9a1c0d7e2b4a68";
        // The lists as wide as a user dragged them.
        if (last == "wide") c["history_list_width"] = c["bank_list_width"] = 430;
        if (page == "settings") shot_data::set_sync(c);
    });
    MainWindow w;
    w.move(40, 40);
    w.add_log(QStringLiteral("已框选：640×360 @ (80,120)"));
    if (!page.isEmpty()) w.show_page(page);
    // "page settings N" opens its N-th sub-page.
    if (page == "settings" && argc > 3) w.settings()->sub_nav()->setCurrentRow(QString::fromUtf8(argv[3]).toInt());
    // The devices as the last sync stored them, without asking a service.
    if (page == "settings") w.settings()->devices()->show_devices(0);
    // "page bank edit" opens the question editor over the bank page,
    // "page bank import" the file dialog of an import.
    const QString bank_action = page == "bank" && argc > 3 ? QString::fromUtf8(argv[3]) : QString();
    const bool edit = bank_action == "edit" || bank_action == "import";
    // Views that open over the window once it has painted; "shown" comes
    // once they are up.
    std::function<void()> open_over;
    if (mode == "main" && extra == "collapsed") open_over = [&w] { w.collapse_main(); };
    if (mode == "main" && extra == "picker") open_over = [&w] { w.home()->windows->showPopup(); };
    if (bank_action == "menu")
        open_over = [&w] {
            QWidget* button = w.bank()->paper_menu()->parentWidget();
            w.bank()->paper_menu()->popup(button->mapToGlobal(QPoint(0, button->height() + 2)));
        };
    if (page == "history" && last == "addall") open_over = [&w] { w.history()->add_all(); };
    if (page == "settings" && last == "shown") open_over = [&w] { w.settings()->show_key()->setChecked(true); };
    if (page == "settings" && (last == "remote" || last == "remoteqr"))
        open_over = [&w, last] {
            w.settings()->remote_card()->remote_box()->setChecked(true);
            if (last == "remoteqr") QTimer::singleShot(0, &w, [&w] { w.settings()->remote_card()->do_remote_qr(); });
        };
    if (page == "settings" && last == "qr") open_over = [&w] { w.settings()->devices()->do_sync_qr(); };
    // "page settings 1 list": scrolled down to the device list, as a user would.
    if (page == "settings" && last == "list")
        open_over = [&w] {
            auto* scroll = qobject_cast<QScrollArea*>(w.settings()->stack()->widget(1));
            if (scroll) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        };
    if (page == "settings" && last == "colour")
        open_over = [&w] { w.settings()->pick_colour(QColor(QStringLiteral("#7ee787"))); };
    FirstPaint announce([&] {
        if (open_over) {
            QTimer::singleShot(600, [] { say("shown"); });
            QTimer::singleShot(0, &w, open_over);
            return;
        }
        if (edit) {
            QTimer::singleShot(0, &w, [&w, bank_action] {
                if (bank_action == "edit")
                    w.bank()->edit_current();
                else
                    w.bank()->import_file();
            });
            QTimer::singleShot(400, [] { say("shown"); });
            return;
        }
        say("shown");
        if (mode == "failure") {
            w.session()->on_ocr(QString::fromUtf8(kQuestion));
            w.toggle_overlay();
            w.session()->on_failed(QStringLiteral(
                "HTTPError: 401 Unauthorized: Incorrect API key provided（Key 不对或没有权限：到「设置 → 模型与密钥」检查 API Key）"));
            QTimer::singleShot(300, [] { say("done"); });
            return;
        }
        if (mode == "bank") {
            w.session()->on_ocr(QString::fromUtf8(kQuestion));
            scan::AnswerOrigin origin;
            origin.bank_used = true;
            origin.bank_score = 0.93;
            w.session()->on_answer(QString::fromUtf8(kBankAnswer), 0.0, origin);
            QTimer::singleShot(300, [] { say("done"); });
            return;
        }
        if (!stream) return;
        w.session()->on_ocr(QString::fromUtf8(kQuestion));
        // The answer arrives in pieces, as the model streams it.
        const QString answer = QString::fromUtf8(kAnswer);
        auto* timer = new QTimer(&w);
        auto at = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, &w, [&w, timer, answer, at] {
            if (*at >= answer.size()) {
                timer->stop();
                w.session()->on_answer(answer, 1.84, scan::AnswerOrigin{});
                QTimer::singleShot(300, [] { say("done"); });
                return;
            }
            w.session()->on_delta(answer.mid(*at, 6));
            *at += 6;
        });
        timer->start(40);
    });
    w.installEventFilter(&announce);
    w.show();
    return app.exec();
}
