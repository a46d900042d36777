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
#include <string>
#include <vector>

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

// What a later start sends is read up to 64 KB: a longer command line
// still hands over the paper code it holds, whole.
TEST_F(SingleInstanceProcesses, AnOverlongCommandLineStillHandsOverItsPaperCode) {
    struct Case {
        const char* name;
        QStringList args;
        QString expected;
    };
    QStringList long_line;
    for (int i = 0; i < 10; ++i) long_line << "--pad=" + QString(60000, 'x');  // 600 KB in all
    // Cut at 64 KB, this line would end six letters into the code.
    const QStringList straddling = {QString(65514, 'x'), "https://x.cn/s/abcdefgh"};
    const Case cases[] = {
        {"a code at the end of 600 KB", long_line + QStringList{"solvara://s/Late99"}, "open_online late99"},
        {"a code across the cut", straddling, "open_online abcdefgh"},
        {"600 KB without a code", long_line, "show_main"},
    };
    start_first({"--silent"});
    for (const auto& c : cases) {
        QFile::remove(home_.appdata() + "/probe.log");
        start_second(c.args);
        EXPECT_TRUE(test_support::eventually([&] { return calls().contains(c.expected); })) << c.name;
        // Nothing else was opened: no paper of a cut code.
        const QStringList handed = calls().filter(QRegularExpression("^(open_online|show_main)"));
        EXPECT_EQ(handed, QStringList{c.expected}) << c.name;
    }
}

// A folder where the socket goes: this user's empty one is cleared like a
// stale socket; any other stays as it is and the socket takes the next
// name, where a later start finds it too.
TEST_F(SingleInstanceProcesses, AFolderAtTheSocketPathNeitherBlocksNorIsTouched) {
    const QString socket = home_.runtime() + "/solvara-pc-single-instance";
    struct Case {
        const char* name;
        std::function<void()> make;
        QString listening;  // where the socket ends up
        bool folder_stays;
    };
    const std::vector<Case> cases = {
        {"ours, empty", [&] { ASSERT_TRUE(QDir().mkpath(socket)); }, socket, false},
        {"ours, with a file",
         [&] {
             ASSERT_TRUE(QDir().mkpath(socket));
             test_support::write_text(socket + "/keep.txt", "mine");
         },
         socket + "-2", true},
        {"ours, not empty, and the next name taken too",
         [&] {
             ASSERT_TRUE(QDir().mkpath(socket + "/a"));
             ASSERT_TRUE(QDir().mkpath(socket + "-2/b"));
         },
         socket + "-3", true},
        {"another user's, empty",
         [&] {
             ASSERT_TRUE(QDir().mkpath(socket));
             ASSERT_EQ(::chown(socket.toLocal8Bit().constData(), 65534, 65534), 0);
         },
         socket + "-2", true},
    };
    for (const auto& c : cases) {
        // Handing a folder to another user needs root.
        if (std::string(c.name).rfind("another", 0) == 0 && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.name);
        QDir(home_.runtime()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home_.runtime()));
        QFile::setPermissions(home_.runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(home_.appdata() + "/probe.log");
        c.make();

        start_first({"--silent"});
        EXPECT_TRUE(QFileInfo(c.listening).exists() && !QFileInfo(c.listening).isDir()) << c.listening.toStdString();
        EXPECT_EQ(QFileInfo(socket).isDir(), c.folder_stays);
        start_second({"solvara://s/Fold3r"});
        EXPECT_TRUE(test_support::eventually([&] { return calls().contains("open_online fold3r"); })) << probe_log().toStdString();
        EXPECT_EQ(calls().count("started"), 1) << "one instance only";
        if (c.folder_stays && QFile::exists(socket + "/keep.txt")) {
            EXPECT_EQ(read_text(socket + "/keep.txt"), "mine");
        }
        first_.kill();
        first_.waitForFinished(3000);
    }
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

TEST_F(SingleInstanceProcesses, VersionIsPrintedWithoutHandingOver) {
    start_first({"--silent"});
    QFile::remove(home_.appdata() + "/probe.log");
    QProcess version;
    version.setProcessEnvironment(home_.process_environment());
    version.start(test_support::built_program("entry_probe"), {"--version", "solvara://s/abcde"});
    ASSERT_TRUE(version.waitForFinished(8000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(version.readAllStandardOutput()), QString("Solvara %1\n").arg(config_store::APP_VERSION));
    // The running instance heard nothing of it.
    QThread::msleep(500);
    EXPECT_EQ(calls().filter(QRegularExpression("^(open_online|show_main)")), QStringList()) << probe_log().toStdString();
}

// The silent check comes a while after start, not for a start into the tray
// and not when the configuration turns it off.
TEST_F(SingleInstanceProcesses, SilentUpdateCheckAfterStart) {
    const struct {
        const char* name;
        QStringList args;
        const char* config;  // config.json, or none
        bool checks;
    } cases[] = {
        {"plain start", {"--silent"}, nullptr, true},
        {"into the tray", {"--tray"}, nullptr, false},
        {"turned off", {"--silent"}, R"({"check_update": false})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(home_.appdata() + "/probe.log");
        QFile::remove(home_.appdata() + "/Solvara/config.json");
        if (c.config) {
            ASSERT_TRUE(QDir().mkpath(home_.appdata() + "/Solvara"));
            test_support::write_text(home_.appdata() + "/Solvara/config.json", c.config);
        }
        QElapsedTimer since;
        since.start();
        start_first(c.args);
        const bool checked = test_support::eventually([&] { return calls().contains("check_updates silent"); }, 4500);
        EXPECT_EQ(checked, c.checks) << probe_log().toStdString();
        // Not at once (Qt's timers of seconds may fire 5 % early).
        if (checked) {
            EXPECT_GE(since.elapsed(), 2000);
        }
        first_.kill();
        first_.waitForFinished(3000);
    }
}
