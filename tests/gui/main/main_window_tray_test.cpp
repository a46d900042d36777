// Closing the main window when the desktop has a tray: on a private X server
// with a tray host (see main_x11.cpp), so the window makes a real tray icon.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <functional>

#include "config_store/configuration.h"
#include "main_window/main_window.h"
#include "overlay/answer_overlay.h"
#include "question_bank/question_bank.h"
#include "test_env.h"

namespace {


// Qt's own balloon, the tray message without a notification service.
std::vector<QWidget*> balloons() {
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), "QBalloonTip") == 0) found.push_back(w);
    return found;
}

bool shows_text(QWidget* w, const QString& text) {
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->text() == text) return true;
    return false;
}

// Runs `action` inside the application's event loop. True when the loop was
// left through QCoreApplication::quit; a loop left by anything else ends with
// 7. (aboutToQuit comes only once per process, so the code tells.)
bool quits(const std::function<void()>& action) {
    QTimer::singleShot(0, qApp, [action] {
        action();
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    return QCoreApplication::exec() == 0;
}

class MainWindowTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host on " << qgetenv("DISPLAY").toStdString();
        ASSERT_TRUE(question_bank::init_db());
    }

    std::unique_ptr<MainWindow> shown_window(const char* close_action, const std::function<void(Json&)>& more = {}) {
        config_store::update([&](Json& c) {
            c["close_action"] = close_action;
            c["animations"] = false;  // hidden at once, no fade to wait for
            if (more) more(c);
        });
        auto w = std::make_unique<MainWindow>();
        EXPECT_TRUE(w->has_tray());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    test_support::ScopedHome home;
};

}  // namespace

TEST_F(MainWindowTrayTest, TrayHidesAndShowsTheHintOnlyTheFirstTime) {
    auto w = shown_window("tray");
    ASSERT_TRUE(w->tray()->isVisible());
    ASSERT_TRUE(balloons().empty());

    EXPECT_FALSE(quits([&] { EXPECT_FALSE(w->close()); }));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->tray()->isVisible());
    auto first = balloons();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(shows_text(first[0], "Solvara 还在后台"));
    EXPECT_TRUE(shows_text(first[0], "点托盘图标可以再打开；要彻底退出请右键托盘 → 退出。"));
    first[0]->close();
    ASSERT_TRUE(test_support::eventually([] { return balloons().empty(); }));

    // Back from the tray and closed again: hidden, and no second hint.
    w->show_main();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_FALSE(quits([&] { EXPECT_FALSE(w->close()); }));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(balloons().empty());
}

TEST_F(MainWindowTrayTest, ExitQuitsAtOnceEvenWhileScanning) {
    auto w = shown_window("exit", [](Json& c) {
        c["api_key"] = "sk-x";
        c["region"] = {{"left", 0}, {"top", 0}, {"width", 200}, {"height", 100}};
    });
    w->start_run();
    ASSERT_TRUE(w->running());
    w->overlay()->show();
    EXPECT_TRUE(quits([&] { w->close(); }));
    EXPECT_FALSE(w->running());
    EXPECT_FALSE(w->tray()->isVisible());
    EXPECT_FALSE(w->overlay()->isVisible());
    EXPECT_TRUE(balloons().empty());
}

TEST_F(MainWindowTrayTest, AskAnsweredWithEscapeQuits) {
    auto w = shown_window("ask");
    QString asked;
    QStringList buttons;
    // The question is a modal dialog with its own loop: Esc it once it is up.
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        asked = box->windowTitle();
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text().contains("托盘")) asked += "|" + l->text();
        for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
        press.stop();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    press.start();
    EXPECT_TRUE(quits([&] { w->close(); }));
    EXPECT_TRUE(asked.startsWith("关闭 Solvara")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("要最小化到托盘，让它在后台继续待命吗？\n\n选「取消」= 直接退出程序。")) << asked.toStdString();
    // The text names a button the box really has.
    EXPECT_TRUE(buttons.contains("取消")) << buttons.join('|').toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(w->tray()->isVisible());
}
