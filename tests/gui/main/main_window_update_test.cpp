// The main window's update: its check against the real companion service,
// the update button, the confirmation, the download's log lines, a refused
// installer and a signed one that starts before the program quits.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "config_store/configuration.h"
#include "config_store/data_folder.h"
#include "home/home_page.h"
#include "main_window/main_window.h"
#include "pages/about_page.h"
#include "question_bank/question_bank.h"
#include "server_process.h"
#include "test_env.h"
#include "widgets/dark_box.h"

namespace {

namespace fs = std::filesystem;

// Runs each test against a real service process, once per storage backend. A release is published
// by writing files into the folder the service serves downloads from, so a test can change what
// the next check finds without restarting anything.
class WindowUpdate : public server_test::ServiceTest {
protected:
    // Does not call the base SetUp, so it makes home_ itself. The home comes first because the
    // bank and the configuration written below belong to it.
    void SetUp() override {
        // The service starts once, with its download area: one stopped
        // right after its start may miss the stop.
        home_ = std::make_unique<test_support::ScopedHome>();
        fs::create_directories(web_dir());
        // Temporary files of code that honours TMPDIR land under the test's own root.
        home_->set_env("TMPDIR", QString::fromStdString(root()));
        restart({"--downloads", downloads()});
        ASSERT_TRUE(question_bank::init_db());
        // Read after restart(), since the address belongs to the process now running. It has to be
        // in the configuration before a check is made, or the check would not reach this service.
        const std::string base = process().base();
        config_store::update([&](Json& c) { c["service_base"] = base; });
    }

    std::string downloads() const { return root() + "/downloads"; }
    // Truncates, so a second call with the same name replaces the earlier release. The stream is a
    // temporary that closes at the end of the statement, so the bytes are on disk when this
    // returns.
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(downloads());
        std::ofstream(downloads() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Signs the file in place with the built signing tool. Call it after put(), which would
    // overwrite the signed file with plain bytes.
    void sign(const std::string& name) {
        QProcess p;
        p.start(test_support::built_program("solvara-sign"),
                {"sign", SOLVARA_TEST_PUBLISHER_SECRET, QString::fromStdString(downloads() + "/" + name)});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0);
    }
    static QString log_of(MainWindow& w) { return w.home()->log->toPlainText(); }

    // Answers the next confirmation with OK and keeps its text.
    void confirm_next(QString& seen) {
        // Call this before the click that opens the box: the box is modal, so click() returns only
        // after it closes, and the timer fires inside the box's own event loop. The string passed
        // in must outlive the timer.
        auto* press = new QTimer(qApp);
        press->setInterval(20);
        QObject::connect(press, &QTimer::timeout, [press, &seen] {
            auto* box = qobject_cast<DarkBox*>(QApplication::activeModalWidget());
            // No box yet, or a different modal widget: leave the timer running and look again 20
            // ms later.
            if (!box || !box->isVisible()) return;
            // Title and text are joined with a bar, so one comparison covers both.
            seen = box->windowTitle();
            if (auto* l = box->findChild<QLabel*>("boxText")) seen += "|" + l->text();
            // Not a plain delete, because the timer is still emitting the signal that runs this
            // lambda. Once gone, it cannot answer a later box.
            press->deleteLater();
            box->ok_button()->click();
        });
        press->start();
    }
};

}  // namespace

TEST_P(WindowUpdate, FoundUpdateIsDownloadedCheckedAndStartedThenTheProgramQuits) {
    if (std::string(SOLVARA_TEST_PUBLISHER_SECRET).empty()) GTEST_SKIP() << "the build carries a real publisher key";
    const std::string marker = root() + "/installed.txt";
    // 3145728 is 3 × 1024 × 1024, which the confirmation shows as 3MB. The size comes from this
    // record and not from the script below, which is far smaller.
    put("version.json", R"({"version": "v9.0.0", "url": "", "notes": "修复若干问题", "size": 3145728})");
    // The script writes its arguments to a .part file and renames it, so the marker appears only
    // with its full content and can be read as soon as it exists.
    put("Solvara-PC-latest.run", "#!/bin/sh\necho \"$*\" > '" + marker + ".part' && mv '" + marker + ".part' '" +
                                     marker + "'\n");

    MainWindow w;
    EXPECT_TRUE(w.update_button()->isHidden());
    w.check_updates_async(false);
    ASSERT_TRUE(test_support::eventually([&] { return log_of(w).contains("发现新版本 v9.0.0（当前 v1.7.6）"); }))
        << log_of(w).toStdString();
    EXPECT_TRUE(log_of(w).contains("正在检查更新…"));
    EXPECT_FALSE(w.update_button()->isHidden());
    // The label drops the leading v of the record's version, while the log line keeps it.
    EXPECT_EQ(w.update_button()->text(), "更新 9.0.0");
    EXPECT_EQ(w.update_button()->cursor().shape(), Qt::PointingHandCursor);

    // Unsigned: refused like a start that failed, and the button comes back.
    QString seen;
    confirm_next(seen);
    w.update_button()->click();
    EXPECT_EQ(seen, "更新 Solvara|下载 v9.0.0（3MB）并安装？\n安装时本程序会自动关闭，装完重新打开即可。");
    // The button stays disabled while the download runs. Its return to enabled therefore marks the
    // end of the refused attempt, which the next wait relies on.
    EXPECT_FALSE(w.update_button()->isEnabled());
    ASSERT_TRUE(test_support::eventually([&] { return w.update_button()->isEnabled(); })) << log_of(w).toStdString();
    EXPECT_TRUE(log_of(w).contains("开始下载更新…"));
    EXPECT_TRUE(log_of(w).contains("下载完成，正在启动安装…"));
    EXPECT_TRUE(log_of(w).contains("启动安装失败：安装包没有签名，未启动")) << log_of(w).toStdString();
    // The script would have created the marker, so its absence shows that the refused file was not
    // run.
    EXPECT_FALSE(fs::exists(marker));

    // Signed: started with the silent arguments, then the program quits.
    sign("Solvara-PC-latest.run");
    confirm_next(seen);
    w.update_button()->click();
    // Quitting the application ends this loop with 0, while the timer ends it with 1 after 20
    // seconds. The exit code thus tells a real quit from a timeout.
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0) << "quit after the installer started: " << log_of(w).toStdString();
    // The installer is a separate process and may still be writing after the quit, so the marker
    // is waited for.
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(marker); }));
    EXPECT_EQ(test_support::read_text(QString::fromStdString(marker)), "/SILENT /CLOSEAPPLICATIONS /NORESTART\n");
    // The progress line counts the bytes really transferred: a script of a few hundred bytes
    // rounds to 0MB, whatever the record says.
    EXPECT_TRUE(log_of(w).contains("下载中 100%（0/0MB）")) << log_of(w).toStdString();
}

TEST_P(WindowUpdate, ManualCheckSaysUpToDateAndASilentOneOnlyWhatItFound) {
    // The record names the running build's own version, so there is nothing newer to find.
    put("version.json", std::string(R"({"version": ")") + config_store::APP_VERSION + "\"}");
    MainWindow w;
    w.check_updates_async(false);
    ASSERT_TRUE(test_support::eventually([&] { return log_of(w).contains("已是最新版本 v1.7.6"); })) << log_of(w).toStdString();
    EXPECT_TRUE(w.update_button()->isHidden());
    EXPECT_FALSE(w.known_update().has_value());

    // 1.7.10 is newer than 1.7.6 only when the parts are compared as numbers; as text it would
    // sort before it. The url is only carried along here, as nothing is downloaded.
    put("version.json", R"({"version": "1.7.10", "url": "http://127.0.0.1:9/x.run"})");
    w.check_updates_async(true);
    ASSERT_TRUE(test_support::eventually([&] { return !w.update_button()->isHidden(); })) << log_of(w).toStdString();
    // The one line is left from the first check in the same window, so the silent check must have
    // added none.
    EXPECT_EQ(log_of(w).count("正在检查更新…"), 1) << "the silent check announced itself";
    EXPECT_TRUE(log_of(w).contains("发现新版本 v1.7.10（当前 v1.7.6）"));
    ASSERT_TRUE(w.known_update().has_value());
    EXPECT_EQ(w.known_update()->url, "http://127.0.0.1:9/x.run");
}

TEST_P(WindowUpdate, AboutPageChecksAndShowsTheFoundVersion) {
    MainWindow w;
    w.show_page("about");
    AboutPage* about = w.about();
    ASSERT_EQ(w.findChild<AboutPage*>("aboutPage"), about);
    QStringList texts;
    for (auto* l : about->findChildren<QLabel*>()) texts << l->text();
    for (const QString expected : {"Solvara", "版本 1.7.6", "相关链接", "项目主页", "反馈邮箱", "关于作者",
                                   "截图识别 → AI 解题 → 本地题库沉淀，全部在这台电脑上完成。"})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(" | ").toStdString();
    // The page shows the service address from the configuration, which SetUp wrote before the
    // window was made.
    EXPECT_TRUE(texts.contains(QString::fromStdString(process().base())));
    EXPECT_FALSE(texts.filter(QRegularExpression("^mailto:")).size()) << "the address is shown without its prefix";

    // Both cases run in one window, so their order matters: the button must still be hidden after
    // the first, and the second leaves it shown for the last check.
    const struct {
        std::string record;
        QString status;
        bool button;
    } cases[] = {
        {std::string(R"({"version": ")") + config_store::APP_VERSION + "\"}", "已是最新版本 v1.7.6", false},
        {R"({"version": "v2.0.0"})", "发现新版本 v2.0.0，可在左侧「发现新版本」下载", true},
    };
    for (const auto& c : cases) {
        put("version.json", c.record);
        about->check_button()->click();
        // Set within the click itself, before the event loop can deliver the service's answer.
        EXPECT_EQ(about->status()->text(), "正在检查更新…");
        EXPECT_TRUE(test_support::eventually([&] { return about->status()->text() == c.status; }))
            << about->status()->text().toStdString();
        // A check started on the about page also updates the main window's button.
        EXPECT_EQ(!w.update_button()->isHidden(), c.button);
    }
    EXPECT_EQ(w.update_button()->text(), "更新 2.0.0");
}

INSTANTIATE_TEST_SUITE_P(Storage, WindowUpdate, ::testing::ValuesIn(server_test::backends()),
                         [](const auto& info) { return info.param.name; });
