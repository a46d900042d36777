// One whole run as a user has it: a question shows in another program's
// window on a real X desktop, the main window watches that window, the real
// OCR reads it, the (faked) model streams its answer into the overlay, and
// the answer lands in the bank and the history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture.h"
#include "config_store/configuration.h"
#include "config_store/history.h"
#include "fake_chat_server.h"
#include "home/home_page.h"
#include "main_window/main_window.h"
#include "overlay/answer_overlay.h"
#include "question_bank/question_bank.h"
#include "test_env.h"
#include "test_main.h"
#include "x_session.h"

namespace {

// The X server (Xvfb + openbox) outlives every test; QApplication needs it
// before it exists, and it goes only after the application object.
std::unique_ptr<test_support::XSession> desktop;
const bool hooked = test_support::set_main_hooks({
    [] {
        // A full-HD screen: room for a region, the overlay and a dialog side by side.
        desktop = std::make_unique<test_support::XSession>(true, "1920x1080x24");
        if (!desktop->ok()) {
            std::fprintf(stderr, "%s\n", desktop->error().toUtf8().constData());
            return false;
        }
        ::setenv("DISPLAY", desktop->display().toUtf8().constData(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        return true;
    },
    {},
    [] { desktop.reset(); },
});

// The stored record: watch that window, ask the fake model, scan briskly.
void watch_window(const test_support::FakeChatServer& server, long long window_id, const char* title) {
    config_store::update([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
        c["src"] = "window";
        c["win_hwnd"] = window_id;
        c["win_title"] = title;
        c["scan_interval"] = 0.3;
    });
}

// Every picture a run takes of the screen.
struct CaptureLog {
    std::mutex mu;
    std::vector<QImage> pictures;

    int taken() {
        std::lock_guard<std::mutex> lock(mu);
        return static_cast<int>(pictures.size());
    }
};

// The window's runs capture the real screen and note each picture in `log`.
void log_captures(MainWindow& window, CaptureLog& log) {
    window.session()->set_worker_factory([&log](const Json& cfg, scan::Region r, platform::WindowId id) {
        scan::ScanSources sources = scan::ScanSources::real();
        sources.make_grabber = [&log, make = sources.make_grabber] {
            return scan::ScanSources::Grab([&log, grab = make()](const scan::Region& at,
                                                                  const scan::ScanSources::OwnWindows& own) {
                QImage image = grab(at, own);
                std::lock_guard<std::mutex> lock(log.mu);
                log.pictures.push_back(image.copy());
                return image;
            });
        };
        return new scan::ScanWorker(cfg, r, id, sources, std::make_unique<scan::SteadyPacer>());
    });
}

// Watch the client area of `window_id` as a screen region.
scan::Region watch_region_of(const test_support::FakeChatServer& server, platform::WindowId window_id) {
    const platform::WindowRect win = capture::window_rect(window_id);
    // Below the title bar, inside the frame.
    const scan::Region region{win.left + 8, win.top + 40, win.width - 16, win.height - 48};
    config_store::update([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
        c["src"] = "region";
        c["region"] = {{"left", region.left}, {"top", region.top}, {"width", region.width}, {"height", region.height}};
        c["scan_interval"] = 0.3;
    });
    return region;
}

QRect rect_of(const scan::Region& r) { return QRect(r.left, r.top, r.width, r.height); }

}  // namespace

TEST(MainWindowRun, AQuestionOnScreenIsAnsweredIntoTheOverlayBankAndHistory) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    server.set_default(test_support::ChatReply::stream({"答案：", "B\n解析：", "2 是偶数"}));

    QProcess question;
    const auto window_id = static_cast<long long>(desktop->start_window(
        question, "test_window", {"--size", "760x360", "--pos", "40,40", "练习题", "下列哪个数是偶数\nA．1\nB．2\nC．3\nD．5"}));
    ASSERT_GT(window_id, 0) << "the question window did not show";

    watch_window(server, window_id, "练习题");
    ASSERT_TRUE(question_bank::init_db());
    MainWindow window;
    window.show();
    window.start_run();
    ASSERT_TRUE(window.running());

    const bool answered = test_support::eventually(
        [&] { return window.overlay()->full_text().contains("解析：2 是偶数") && window.home()->state->text() == "完成"; },
        60000);
    ASSERT_TRUE(answered) << window.home()->log->toPlainText().toStdString();
    EXPECT_TRUE(window.overlay()->isVisible());
    EXPECT_TRUE(window.overlay()->full_text().startsWith("答案：B"));
    EXPECT_TRUE(window.overlay()->foot()->text().startsWith("AI "));
    EXPECT_TRUE(window.last_question().find("偶数") != std::string::npos) << window.last_question();

    const auto hit = question_bank::lookup(window.last_question());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->solution, "2 是偶数");
    const auto history = config_store::load_history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(json::str_of(history[0], "q"), window.last_question());
    EXPECT_TRUE(server.violations().empty());

    window.stop_run();
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.home()->state->text(), "已停止");
    question.kill();
    question.waitForFinished(3000);
}

// The overlay stands over the watched region, yet no capture of the run
// shows it: each capture waits until the window has hidden it.
TEST(MainWindowRun, TheOverlayOverTheRegionIsNeverCaptured) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    QProcess blank;
    const auto window_id =
        desktop->start_window(blank, "test_window", {"--size", "700x400", "--pos", "40,40", "--bg", "#ffffff", "空白", ""});
    ASSERT_GT(window_id, 0u) << "the background window did not show";
    const platform::WindowRect win = capture::window_rect(window_id);
    ASSERT_GT(win.width, 0);
    // Inside the window's white client area, well clear of its frame.
    const scan::Region region{win.left + 40, win.top + 80, win.width - 80, win.height - 120};

    config_store::update([&](Json& c) {
        c["api_key"] = server.api_key();
        c["base_url"] = server.base_url();
        c["src"] = "region";
        c["region"] = {{"left", region.left}, {"top", region.top}, {"width", region.width}, {"height", region.height}};
    });
    MainWindow window;
    CaptureLog captures;
    log_captures(window, captures);

    // A picture with anything but the white background in it.
    const auto shows_something = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) < 240 || qGreen(p) < 240 || qBlue(p) < 240) return true;
            }
        return false;
    };
    window.toggle_overlay();
    window.overlay()->move(region.left + 40, region.top + 40);
    capture::ScreenGrabber grabber;
    ASSERT_TRUE(test_support::eventually([&] {
        return shows_something(grabber.grab(region.left, region.top, region.width, region.height));
    })) << "the overlay is on screen over the region";

    window.start_run();
    ASSERT_TRUE(test_support::eventually([&] { return captures.taken() >= 3; }, 60000))
        << window.home()->log->toPlainText().toStdString();
    window.stop_run();
    {
        std::lock_guard<std::mutex> lock(captures.mu);
        for (size_t i = 0; i < captures.pictures.size(); ++i)
            EXPECT_FALSE(shows_something(captures.pictures[i])) << "capture " << i;
    }
    EXPECT_TRUE(test_support::eventually([&] { return window.overlay()->isVisible(); })) << "shown again afterwards";
    blank.kill();
    blank.waitForFinished(3000);
}


// A continuous run over questions whose options stand side by side, shown
// one after another in the same window and layout: each is noticed, each
// bare-letter answer is completed with its option's wording in the overlay,
// the history and the bank, and the first question shown again comes from
// the bank.
TEST(MainWindowRun, SideBySideOptionsAreCompletedForEveryQuestionOfARun) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    struct Question {
        const char* text;  // as test_window takes it: "\n" for a line break
        const char* reply;
        const char* completed;  // the first line the answer must end with
    };
    const Question questions[] = {
        {"下列哪个城市是中国的首都\\nA．上海      B．北京      C．广州      D．深圳", "答案：B\n解析：首都是北京。",
         "答案：B．北京"},
        {"地球绕太阳公转一周大约需要\\nA．一天      B．一月\\nC．一年      D．十年", "答案：C\n解析：公转一周约一年。",
         "答案：C．一年"},
        {"下列哪种动物属于哺乳动物\\nA．鲫鱼      B．青蛙      C．麻雀      D．鲸鱼", "答案：D\n解析：鲸用肺呼吸、胎生。",
         "答案：D．鲸鱼"},
    };

    QProcess shown;
    const auto window_id = static_cast<long long>(desktop->start_window(
        shown, "test_window",
        {"--size", "820x300", "--pos", "40,40", "--bg", "#ffffff", "--font", "26", "--full", "--follow-input", "练习",
         questions[0].text}));
    ASSERT_GT(window_id, 0) << "the question window did not show";
    watch_window(server, window_id, "练习");
    ASSERT_TRUE(question_bank::init_db());
    MainWindow window;
    window.move(900, 40);  // beside the question window, not over it
    window.show();
    const auto log = [&] { return window.home()->log->toPlainText().toStdString(); };

    for (size_t i = 0; i < std::size(questions); ++i) {
        const Question& q = questions[i];
        server.set_default(test_support::ChatReply::stream({q.reply}));
        if (i == 0)
            window.home()->start->click();  // the run, not a single look
        else
            shown.write(QByteArray(q.text) + "\n");
        ASSERT_TRUE(window.running());
        const QString want = QString::fromUtf8(q.completed);
        ASSERT_TRUE(test_support::eventually(
            [&] { return window.overlay()->full_text().startsWith(want + "\n"); }, 60000))
            << "question " << i << ": " << window.overlay()->full_text().toStdString() << "\n" << log();
        EXPECT_TRUE(test_support::eventually([&] {
            const auto history = config_store::load_history();
            return !history.empty() && QString::fromStdString(json::str_of(history[0], "a")).startsWith(want);
        })) << "question " << i;
        const auto saved = question_bank::lookup(window.last_question());
        ASSERT_TRUE(saved.has_value()) << "question " << i;
        EXPECT_EQ("答案：" + saved->answer, q.completed) << "question " << i;
    }

    // The first question again: a bank hit with its completed answer.
    shown.write(QByteArray(questions[0].text) + "\n");
    ASSERT_TRUE(test_support::eventually(
        [&] { return window.overlay()->foot()->text().startsWith("本地题库命中"); }, 60000))
        << window.overlay()->foot()->text().toStdString() << "\n" << log();
    EXPECT_TRUE(window.overlay()->full_text().startsWith(QString::fromUtf8(questions[0].completed)))
        << window.overlay()->full_text().toStdString() << "\n" << log();
    EXPECT_TRUE(server.violations().empty());
    window.stop_run();
    shown.closeWriteChannel();
    shown.waitForFinished(3000);
}


// 纠错 during a run: nothing is captured while the dialog is open, the
// dialog covers neither the watched region nor the overlay, the correction
// goes to the question that was shown, and that question shown again is a
// bank hit with the corrected answer.
TEST(MainWindowRun, ACorrectionMadeDuringARunIsTheAnswerWhenTheQuestionComesBack) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    // Small enough that the screen has room for region, overlay and dialog.
    const QByteArray first = "下列哪个数是偶数\\nA．1      B．2      C．3      D．5";
    const QByteArray second = "水在标准大气压下的沸点是\\nA．50     B．80     C．100    D．120";
    QProcess shown;
    const auto window_id = desktop->start_window(
        shown, "test_window",
        {"--size", "520x200", "--pos", "40,40", "--bg", "#ffffff", "--font", "26", "--full", "--follow-input", "练习",
         QString::fromUtf8(first)});
    ASSERT_GT(window_id, 0u) << "the question window did not show";
    const scan::Region region = watch_region_of(server, window_id);
    ASSERT_TRUE(question_bank::init_db());
    MainWindow window;
    window.move(760, 420);
    window.resize(500, 360);
    window.show();
    CaptureLog captures;
    log_captures(window, captures);
    const auto log = [&] { return window.home()->log->toPlainText().toStdString(); };

    server.set_default(test_support::ChatReply::stream({"答案：A\n解析：随手答的。"}));
    window.start_run();
    ASSERT_TRUE(test_support::eventually([&] { return window.overlay()->full_text().startsWith("答案：A"); }, 60000))
        << log();
    const std::string question = window.last_question();
    ASSERT_NE(question.find("偶数"), std::string::npos) << question;

    auto* fix = window.overlay()->findChild<QPushButton*>("overlayFix");
    ASSERT_NE(fix, nullptr);
    // The dialog is placed clear of the overlay as it is when 纠错 is
    // pressed: press it once the overlay has found its place and size, as a
    // reader does (on a loaded machine the window manager takes its time).
    QRect last;
    ASSERT_TRUE(test_support::eventually(
        [&] {
            const QRect now = window.overlay()->frameGeometry();
            QElapsedTimer still;
            still.start();
            while (still.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
            last = window.overlay()->frameGeometry();
            return window.overlay()->isVisible() && now == last;
        },
        30000));
    bool dialog_checked = false;
    QTimer::singleShot(300, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog_checked = true;
        // The window manager frames and places the dialog in its own time
        // (slowly under the sanitizers): judge where it settles.
        QRect placed;
        const bool clear = test_support::eventually(
            [&] {
                placed = dialog->frameGeometry();
                return !placed.intersects(rect_of(region)) && !placed.intersects(window.overlay()->frameGeometry());
            },
            5000);
        EXPECT_TRUE(clear) << "the dialog at " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                           << placed.height() << " covers the watched region or the overlay";
        // The run goes on, but takes no picture while the dialog is open
        // (a cycle that had its picture already may finish first).
        EXPECT_TRUE(test_support::eventually(
            [&] { return window.home()->state->text() == "纠错中，暂停识别"; }, 30000));
        const int before = captures.taken();
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(captures.taken(), before);
        dialog->findChild<QPlainTextEdit*>()->setPlainText("答案：B\n解析：2 能被 2 整除。");
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "保存") b->click();
    });
    fix->click();
    ASSERT_TRUE(dialog_checked);
    EXPECT_EQ(question_bank::stats().count, 1) << "no second row under another question";
    const auto corrected = question_bank::lookup(question);
    ASSERT_TRUE(corrected.has_value());
    EXPECT_EQ(corrected->answer, "B");
    EXPECT_TRUE(test_support::eventually([&] { return captures.taken() > 0 && window.home()->state->text() != "纠错中，暂停识别"; }));

    // Another question, then the first again: the corrected answer, from the bank.
    server.set_default(test_support::ChatReply::stream({"答案：C\n解析：100 摄氏度。"}));
    shown.write(second + "\n");
    ASSERT_TRUE(test_support::eventually([&] { return window.overlay()->full_text().startsWith("答案：C"); }, 60000))
        << log();
    shown.write(first + "\n");
    ASSERT_TRUE(test_support::eventually(
        [&] { return window.overlay()->foot()->text().startsWith("本地题库命中"); }, 60000))
        << window.overlay()->foot()->text().toStdString() << "\n" << log();
    EXPECT_TRUE(window.overlay()->full_text().startsWith("答案：B")) << window.overlay()->full_text().toStdString();
    EXPECT_TRUE(server.violations().empty());
    window.stop_run();
    shown.closeWriteChannel();
    shown.waitForFinished(3000);
}

// The main window stands over the watched region during a run: its text
// never reaches the recognised question or the model.
TEST(MainWindowRun, TheMainWindowOverTheRegionIsNotRead) {
    test_support::ScopedHome home;
    test_support::FakeChatServer server;
    server.set_default(test_support::ChatReply::stream({"答案：B\n解析：2 是偶数。"}));
    QProcess shown;
    const auto window_id = desktop->start_window(
        shown, "test_window",
        {"--size", "900x500", "--pos", "40,40", "--bg", "#ffffff", "--font", "26", "--full", "练习",
         "下列哪个数是偶数\\nA．1\\nB．2\\nC．3\\nD．5"});
    ASSERT_GT(window_id, 0u) << "the question window did not show";
    const scan::Region region = watch_region_of(server, window_id);
    ASSERT_TRUE(question_bank::init_db());
    MainWindow window;
    // Over the lower half of the region, where the page is blank.
    window.move(region.left + 60, region.top + 240);
    window.show();
    CaptureLog captures;
    log_captures(window, captures);
    const auto dark_under_window = [&](const QImage& picture) {
        const QRect under = window.frameGeometry().intersected(rect_of(region)).translated(-region.left, -region.top);
        int dark = 0;
        for (int y = under.top(); y <= under.bottom(); ++y)
            for (int x = under.left(); x <= under.right(); ++x) dark += qGray(picture.pixel(x, y)) < 200;
        return dark;
    };
    capture::ScreenGrabber screen;
    ASSERT_TRUE(test_support::eventually([&] {
        return dark_under_window(screen.grab(region.left, region.top, region.width, region.height)) > 1000;
    })) << "the main window stands over the region, on show";

    window.start_run();
    ASSERT_TRUE(test_support::eventually([&] { return !server.requests().empty(); }, 60000))
        << window.home()->log->toPlainText().toStdString();
    window.stop_run();
    const std::string asked = server.requests()[0].json["messages"][1]["content"].get<std::string>();
    EXPECT_NE(asked.find("偶数"), std::string::npos) << asked;
    const std::string read = asked.substr(asked.find("识别到的题目文字"));
    for (const char* own : {"框选", "开始", "历史", "运行日志", "设置"})
        EXPECT_EQ(read.find(own), std::string::npos) << own << " in: " << read;
    // Nothing of the window's interface is in the picture: the blank page is.
    std::lock_guard<std::mutex> lock(captures.mu);
    ASSERT_FALSE(captures.pictures.empty());
    EXPECT_EQ(dark_under_window(captures.pictures.back()), 0);
    shown.kill();
    shown.waitForFinished(3000);
}
