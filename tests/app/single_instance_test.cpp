// Two real processes of the entry: the first becomes the instance, a later
// start hands its command line over and ends. The probe's window records
// what the entry asks of it.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <functional>

#include <unistd.h>

#include "config_store/data_folder.h"
#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;

namespace {

class SingleInstanceProcesses : public ::testing::Test {
protected:
    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            first_.kill();
            first_.waitForFinished(3000);
        }
    }

    QString probe_log() const { return read_text(home_.appdata() + "/probe.log"); }
    QStringList calls() const { return probe_log().split('\n', Qt::SkipEmptyParts); }


    void start_first(const QStringList& args = {}) {
        first_.setProcessEnvironment(home_.process_environment());
        first_.start(test_support::built_program("entry_probe"), args);
        ASSERT_TRUE(test_support::eventually([&] { return calls().contains("started"); })) << "first instance did not start";
    }

    // A later start: it must hand over and end by itself, quickly.
    void start_second(const QStringList& args) {
        QProcess second;
        second.setProcessEnvironment(home_.process_environment());
        second.start(test_support::built_program("entry_probe"), args);
        ASSERT_TRUE(second.waitForFinished(8000));
        EXPECT_EQ(second.exitCode(), 0);
    }

    ScopedHome home_;
    QProcess first_;
};

}  // namespace

TEST_F(SingleInstanceProcesses, ALaterStartHandsOverAndEnds) {
    struct Case {
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {{"solvara://s/AbC12x"}, "open_online abc12x"},
        {{}, "show_main"},
        {{"--silent"}, "show_main"},
        {{"--tray"}, "show_main"},
        {{"https://quiz.example.com/x?code=K3X9A"}, "open_online k3x9a"},
    };
    start_first({"--silent"});
    for (const auto& c : cases) {
        QFile::remove(home_.appdata() + "/probe.log");
        start_second(c.args);
        EXPECT_TRUE(test_support::eventually([&] { return calls().contains(c.expected); })) << c.args.join(' ').toStdString()
                                                                              << " → " << probe_log().toStdString();
        EXPECT_FALSE(calls().contains("started")) << "the second start built no window";
    }
    // Every start, the handing-over ones included, adds its start line.
    EXPECT_EQ(read_text(home_.appdata() + "/Solvara/error.log").count(QString("启动 v") + config_store::APP_VERSION), 1 + int(std::size(cases)));
}

TEST_F(SingleInstanceProcesses, AStaleSocketDoesNotBlockTheNextStart) {
    // A crashed instance leaves its socket file behind, with nobody listening.
    const QString socket = home_.runtime() + "/solvara-pc-single-instance";
    QProcess python;
    python.start("python3", {"-c", "import socket,sys; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1])", socket});
    ASSERT_TRUE(python.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(socket));

    start_first({"--silent"});
    start_second({"solvara://s/abcde"});
    EXPECT_TRUE(test_support::eventually([&] { return calls().contains("open_online abcde"); })) << probe_log().toStdString();
}

TEST_F(SingleInstanceProcesses, TheSocketIsThisUsersOnly) {
    start_first({"--silent"});
    const QFileInfo socket(home_.runtime() + "/solvara-pc-single-instance");
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

TEST_F(SingleInstanceProcesses, FirstStartVisibilityAndFirstRunSettings) {
    // No key: the window shows and the settings open shortly after.
    start_first({"--tray"});
    EXPECT_TRUE(test_support::eventually([&] { return calls().contains("open_settings"); }));
    EXPECT_TRUE(calls().contains("shown"));
}

TEST_F(SingleInstanceProcesses, PaperLinkOnTheFirstStartOpensEvenWhenSilent) {
    start_first({"--silent", "solvara://s/Paper9"});
    EXPECT_TRUE(test_support::eventually([&] { return calls().contains("open_online paper9"); })) << probe_log().toStdString();
    EXPECT_FALSE(calls().contains("shown")) << "silent: only the paper brings the window forward";
}

TEST_F(SingleInstanceProcesses, StartPreparesTheBankInTheMigratedDataFolder) {
    // Old data in the legacy folder arrives before the bank is opened.
    test_support::write_text(home_.appdata() + "/LanshanWenda/history.jsonl", "{\"t\": \"1\"}\n");
    start_first({"--silent"});
    EXPECT_TRUE(QFile::exists(home_.appdata() + "/Solvara/bank.db"));
    EXPECT_EQ(read_text(home_.appdata() + "/Solvara/history.jsonl"), "{\"t\": \"1\"}\n");
}

TEST_F(SingleInstanceProcesses, WithoutAPrivateFolderNoSharedSocketIsTrusted) {
    // Neither runtime folder is private: the bare name would land in the
    // shared temporary folder, where another account already listens.
    const QString open_runtime = home_.root() + "/open-run", tmp = home_.root() + "/tmp";
    const QString taken = tmp + "/solvara-" + QString::number(::getuid());
    for (const QString& d : {open_runtime, taken}) {
        ASSERT_TRUE(QDir().mkpath(d));
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    home_.set_env("XDG_RUNTIME_DIR", open_runtime);
    home_.set_env("TMPDIR", tmp);
    const QString foreign = tmp + "/solvara-pc-single-instance";
    QProcess listener;
    listener.start("python3", {"-c",
                               "import os,socket,sys,time; s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); "
                               "s.listen(8); os.chmod(sys.argv[1], 0o777); time.sleep(60)",
                               foreign});
    ASSERT_TRUE(test_support::eventually([&] { return QFile::exists(foreign); }));

    start_first({"--silent", "solvara://s/Mine42"});
    EXPECT_TRUE(test_support::eventually([&] { return calls().contains("open_online mine42"); })) << probe_log().toStdString();
    EXPECT_TRUE(calls().contains("started")) << "the start ran on its own instead of handing over";
    listener.kill();
    listener.waitForFinished(3000);
}
