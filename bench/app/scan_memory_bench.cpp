// Peak memory of the program once it has read questions with OCR, beside
// solvara-ocr reading the same picture alone, on a private Xvfb with
// openbox: the program watches a question window (of two sizes) as a region, F3 takes a
// look three times (a new question each time), the fake model answers,
// and the peak resident memory (VmHWM) and what is resident then (VmRSS)
// are read a second after the last request. The tool's peak comes from wait4 on its process.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/capture.h"
#include "fake_chat_server.h"
#include "json/json.h"
#include "platform.h"
#include "x_session.h"

extern char** environ;

namespace {

// The programs under test are looked for in the benchmark's own folder, so they must be built next
// to it; applicationDirPath needs a living QCoreApplication.
QString beside_me(const char* name) { return QCoreApplication::applicationDirPath() + "/" + name; }

// The title has to match in full, so a window whose title merely contains the word does not count.
bool listed(const char* title) {
    for (const auto& w : platform::list_windows())
        if (w.title == title) return true;
    return false;
}

// A memory line of the process's status ("VmHWM:" the peak, "VmRSS:" now), in MB.
double status_mb(qint64 pid, const char* key) {
    // Works only while the process has a status entry; once it has been killed and reaped, the
    // open fails and the result is -1.
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The kernel gives the figure in kB after some blanks: from "VmHWM:   204800 kB" the key is
    // cut, the rest trimmed, and the first word 204800 becomes 200.0 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong() / 1024.0;
    return -1;
}

// Runs the program to its end; its peak resident memory in MB, or -1.
double child_peak_mb(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // argv holds pointers into these strings, so the list must be complete before the first
    // pointer is taken and must outlive the spawn; adding a string later could move them.
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success, and takes the program as a
    // path without searching PATH.
    const int rc = posix_spawn(&pid, program.c_str(), &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (rc != 0) return -1;
    int status = 0;
    rusage use{};
    // wait4 reports the usage of this one child, whereas getrusage for children would give the
    // largest of those already waited for, mixing in earlier runs. A crash or a nonzero exit code
    // yields no figure.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // Linux counts ru_maxrss in kilobytes.
    return use.ru_maxrss / 1024.0;
}

// The \\n stays a backslash and an n, so a question is a single line of input for the window. The
// stems repeat after three but the number goes on: i = 3 gives question 4 with the first stem
// again.
QString question(int i) {
    static const char* const stems[] = {"下列哪种气体是植物光合作用的主要原料", "一个三角形的三个内角之和是多少度",
                                        "水在标准大气压下的沸点是多少摄氏度"};
    return QString("第%1题：%2？\\nA. 甲选项    B. 乙选项\\nC. 丙选项    D. 丁选项").arg(i + 1).arg(stems[i % 3]);
}

// Arguments: the question window's width and height.
void BM_ScanPeakMemory(benchmark::State& state) {
    test_support::XSession x(true, "1600x1000x24");
    if (!x.ok()) return state.SkipWithError("no X server");
    ::setenv("DISPLAY", x.display().toUtf8().constData(), 1);
    QProcess window;
    const QString size = QString("%1x%2").arg(state.range(0)).arg(state.range(1));
    const auto id = x.start_window(window, "test_window",
                                   {"--size", size, "--pos", "40,40", "--bg", "#ffffff", "--font", "24", "--full",
                                    "--follow-input", "题目", question(0)});
    if (!id) return state.SkipWithError("no question window");
    const platform::WindowRect rc = capture::window_rect(id);
    // Leaves out the top 30 pixel rows of the window: a height of 420 becomes a region 390 high
    // that starts 30 lower.
    const Json region = {{"left", rc.left}, {"top", rc.top + 30}, {"width", rc.width}, {"height", rc.height - 30}};
    test_support::FakeChatServer server;
    server.set_default(test_support::ChatReply::stream({"答案：B\n解析：略。"}));

    std::vector<double> ours, ours_after, tool;
    // Counts over the whole run, because the server and the question window outlive the
    // iterations. It also numbers the questions: the first iteration shows i = 1 to 3, the next 4
    // to 6, after the window opened with 0.
    size_t asked = 0;
    for (auto _ : state) {
        // A new home for each iteration, so no settings or data of the previous start carry over.
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/run");
        // A runtime folder is expected to be open to its owner alone.
        QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(home.path() + "/Solvara");
        QFile config(home.path() + "/Solvara/config.json");
        const Json cfg = {{"api_key", server.api_key()}, {"base_url", server.base_url()}, {"model", "m"},
                          {"vision_model", ""}, {"region", region}, {"src", "region"}};
        if (config.open(QIODevice::WriteOnly)) config.write(cfg.dump().c_str());
        config.close();
        QProcessEnvironment env = x.environment();
        for (const char* var : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) env.insert(var, home.path());
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        // Keeps the child from being handed the session bus of the desktop that runs the
        // benchmark.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(beside_me("solvara"), QStringList());
        QElapsedTimer t;
        t.start();
        while (!listed("Solvara") && t.elapsed() < 20000) QThread::usleep(5000);
        QThread::msleep(500);  // the key hook is set up after the window shows
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            // The line end finishes the input; the pause after it gives the window time to draw
            // the new question before the key is pressed.
            window.write(question(static_cast<int>(asked) + 1).toUtf8() + "\n");
            window.waitForBytesWritten(1000);
            QThread::msleep(300);
            QProcess::execute("xdotool", {"key", "F3"});
            ok = server.wait_for_requests(asked + 1, std::chrono::seconds(60));
            // Adds 1 only when the request arrived; on a timeout the loop ends through ok.
            asked += ok;
        }
        QThread::msleep(1000);
        // Both figures must be read before the kill. The peak covers the process's whole life,
        // start-up included.
        const double mb = status_mb(p.processId(), "VmHWM:");
        const double now_mb = status_mb(p.processId(), "VmRSS:");
        p.kill();
        p.waitForFinished();
        // Checked after the kill, so that a failed run does not leave the program behind.
        if (!ok || mb < 0) return state.SkipWithError("the program never asked the model");

        const QString picture = home.path() + "/question.png";
        // capture_rect takes corners, not a size: left 40 and width 900 give a right edge of 940.
        // The window still holds the last question asked.
        capture::detail::capture_rect(region["left"].get<int>(), region["top"].get<int>(),
                              region["left"].get<int>() + region["width"].get<int>(),
                              region["top"].get<int>() + region["height"].get<int>())
            .save(picture);
        const double alone = child_peak_mb(beside_me("solvara-ocr").toStdString(), {picture.toStdString()});
        if (alone < 0) return state.SkipWithError("solvara-ocr failed");
        // Stored only once both measurements have succeeded, so the three lists stay equally long.
        ours.push_back(mb);
        ours_after.push_back(now_mb);
        tool.push_back(alone);
    }
    window.kill();
    window.waitForFinished();
    // Each list is sorted by itself, so the reported medians may come from different iterations.
    // With three values, index 3 / 2 = 1 is the middle one.
    std::sort(ours.begin(), ours.end());
    std::sort(tool.begin(), tool.end());
    std::sort(ours_after.begin(), ours_after.end());
    state.counters["peak_rss_mb"] = ours[ours.size() / 2];
    state.counters["rss_after_mb"] = ours_after[ours_after.size() / 2];
    state.counters["ocr_tool_rss_mb"] = tool[tool.size() / 2];
}
// The iteration count is fixed, as each pass starts a program and waits for seconds, and the
// medians need at least one sample.
BENCHMARK(BM_ScanPeakMemory)
    ->ArgNames({"w", "h"})
    ->Args({900, 420})
    ->Args({1500, 900})
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace
