// The crash log as a real process writes it: the probe installs it, then
// fails in one of several ways.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "test_env.h"

using test_support::read_text;
using test_support::ScopedHome;

namespace {

// The exit code means something only when status is NormalExit, so tests of a crash look at status
// and tests of survival look at code.
struct ProbeRun {
    QProcess::ExitStatus status;
    int code;
    QString log;
};

// Waits for the probe to end before reading, so the log includes what a dying process wrote last.
// The file belongs to the home, not to the run: a second call with the same home returns the text
// of both runs. The wait is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
ProbeRun run_probe(const ScopedHome& home, const QString& mode) {
    QProcess p;
    p.setProcessEnvironment(home.process_environment());
    p.start(test_support::built_program("crash_probe"), {mode});
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitStatus(), p.exitCode(), read_text(home.appdata() + "/Solvara/error.log")};
}

// The version is spelled out, so this pattern has to change together with the version the program
// reports.
const QRegularExpression kStartLine(R"(\n==== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d 启动 v1\.7\.6 ====\n)");

}  // namespace

TEST(CrashLog, GuardedHandlerFailureIsReportedWithTypeMessageAndThrowersStack) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "slot");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.log.startsWith("\n==== ")) << r.log.toStdString();
    EXPECT_EQ(r.log.count(kStartLine), 1);
    EXPECT_TRUE(r.log.contains(QRegularExpression(R"(\n--- \d\d:\d\d:\d\d Probe\.explode ---\n)")));
    EXPECT_TRUE(r.log.contains("std::runtime_error: boom 炸了\n"));
    // The stack is the thrower's, taken at the throw, with names and lines.
    EXPECT_TRUE(r.log.contains(QRegularExpression(R"(explode_here.* at .*crash_probe\.cpp:\d+)"))) << r.log.toStdString();
    // Standard output lands in the same file, after the report.
    EXPECT_GT(r.log.indexOf("carried on\n"), r.log.indexOf("Probe.explode"));
}

TEST(CrashLog, EventHandlerFailureDoesNotEndTheProgram) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "notify");
    // A process killed by a signal would give CrashExit; the last line checked below shows that
    // events were still handled after the throw.
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.log.contains("Uncaught exception in QApplication::notify:\n")) << r.log.toStdString();
    EXPECT_TRUE(r.log.contains("std::runtime_error: event handler failed\n"));
    EXPECT_TRUE(r.log.contains("event loop alive\n"));
}

TEST(CrashLog, GuardedThreadBodyFailureIsReported) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "thread");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.log.contains("Uncaught exception in ProbeThread.run:\n"));
    EXPECT_TRUE(r.log.contains("std::runtime_error: worker failed\n"));
    EXPECT_TRUE(r.log.contains("carried on\n"));
}

TEST(CrashLog, LinesFromManyThreadsNeverMix) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "lines");
    EXPECT_EQ(r.code, 0);
    // One letter and 119 repeats of it, 120 in a row up to the end of the line, so a piece of
    // another thread's line breaks the match.
    const QRegularExpression line(R"(^(?:\d\d:\d\d:\d\d trace|stdout|stderr) (\d) ([a-h])\2{119}$)");
    int counted = 0;
    for (const QString& l : r.log.split('\n')) {
        // The start line begins with a newline, so splitting yields empty strings and one "==== "
        // line that no thread wrote.
        if (l.isEmpty() || l.startsWith("==== ")) continue;
        const auto m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << "torn line: " << l.toStdString();
        // Digit 0 goes with 'a' and 7 with 'h': a head from one thread joined to the body of
        // another fails here even though the pattern matches.
        EXPECT_EQ(m.captured(2).at(0).unicode() - 'a', m.captured(1).toInt());
        ++counted;
    }
    // 4800 lines: eight threads, three kinds of line, 200 of each. A line that was lost whole is
    // noticed only here.
    EXPECT_EQ(counted, 8 * 200 * 3);
}

TEST(CrashLog, FatalFaultWritesEveryThreadsStack) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "segv");
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_TRUE(r.log.contains("!!! fatal signal 11 (SIGSEGV)")) << r.log.toStdString();
    EXPECT_TRUE(r.log.contains(QRegularExpression(R"(Thread \d+ \(crash_probe\) \[crashed\]:\n)")));
    // Two idle threads must be listed besides the crashed one, which shows that the handler walks
    // the whole process.
    EXPECT_EQ(r.log.count(QRegularExpression(R"(Thread \d+ \(sleeper\):\n)")), 2);
}

TEST(CrashLog, ExceptionEscapingAThreadIsReportedBeforeTheEnd) {
    ScopedHome home;
    const ProbeRun r = run_probe(home, "terminate");
    // std::terminate ends in abort, so the exception report and the SIGABRT report are both
    // expected in one log.
    EXPECT_EQ(r.status, QProcess::CrashExit);
    EXPECT_TRUE(r.log.contains("Uncaught exception in std::terminate:\n"));
    EXPECT_TRUE(r.log.contains("std::runtime_error: nobody caught this\n"));
    EXPECT_TRUE(r.log.contains("!!! fatal signal 6 (SIGABRT)"));
}

TEST(CrashLog, EveryProcessAddsAStartLineAndNothingIsTruncated) {
    ScopedHome home;
    run_probe(home, "slot");
    const ProbeRun second = run_probe(home, "thread");
    EXPECT_EQ(second.log.count(kStartLine), 2);
    // Only the first run used the "slot" mode, so its report is still there only if the second
    // start appended.
    EXPECT_TRUE(second.log.contains("Probe.explode"));
}

TEST(CrashLog, TheLogIsTheOwnersAlone) {
    ScopedHome home;
    const QString log = home.appdata() + "/Solvara/error.log";
    auto mode_of = [](const QString& path) {
        struct stat st {};
        // A failed stat gives 07777, which equals neither expected mode, so a missing file fails
        // the test.
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? (st.st_mode & 07777) : 07777u;
    };
    run_probe(home, "slot");
    EXPECT_EQ(mode_of(home.appdata() + "/Solvara"), 0700u);
    EXPECT_EQ(mode_of(log), 0600u);
    // Left readable by an older build: narrowed at the next start.
    QFile::setPermissions(log, QFileDevice::Permissions(0x6644));
    run_probe(home, "slot");
    EXPECT_EQ(mode_of(log), 0600u);
}

TEST(CrashLog, AKeyFileOthersCouldReadIsNarrowedAndLogged) {
    ScopedHome home;
    const QString key_file = home.config_home() + "/solvara/secret.key";
    EXPECT_TRUE(run_probe(home, "seal").log.contains("opened"));
    // Qt keeps owner, user, group and other in one hex digit each, so 0x6644 is mode 0644, the
    // value the log line must name.
    QFile::setPermissions(key_file, QFileDevice::Permissions(0x6644));
    const ProbeRun r = run_probe(home, "seal");
    EXPECT_TRUE(r.log.contains("opened")) << "the key stays in use";
    EXPECT_TRUE(r.log.contains(QRegularExpression(R"(\d\d:\d\d:\d\d 密钥文件 .*secret\.key 的权限是 0644，别人也能读取：已改为 0600\n)")))
        << r.log.toStdString();
    EXPECT_EQ(QFileInfo(key_file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}
