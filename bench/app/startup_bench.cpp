// Start-up and idle memory of the program against a minimal Qt window, on
// a private Xvfb with openbox: the seconds from starting the process to its
// window on screen, and the peak resident memory 2 s later. Each start has a
// fresh private home: on first use (no key, the settings page opens) or with
// a key set up (the home page). Figures are medians of many starts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform.h"
#include "x_session.h"

namespace {

test_support::XSession& desktop() {
    static test_support::XSession x(true, "1600x1000x24");
    return x;
}

QString beside_me(const char* name) { return QCoreApplication::applicationDirPath() + "/" + name; }

bool listed(const char* title) {
    for (const auto& w : platform::list_windows())
        if (w.title == title) return true;
    return false;
}

long peak_rss_kb(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Start {
    double seconds = -1;  // to the window on screen; negative when it never showed
    double rss_mb = -1;   // peak resident memory 2 s later
};

// One start of the program (or of the minimal window) in a fresh private home.
Start start_once(bool program, bool key) {
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = desktop().environment();
    for (const char* var : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) env.insert(var, home.path());
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    if (key) {
        QDir().mkpath(home.path() + "/Solvara");
        QFile config(home.path() + "/Solvara/config.json");
        if (config.open(QIODevice::WriteOnly)) config.write(R"({"api_key": "sk-bench"})");
    }
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const char* title = program ? "Solvara" : "minimal";
    QElapsedTimer t;
    t.start();
    p.start(beside_me(program ? "solvara" : "minimal_window"), QStringList());
    while (!listed(title) && t.elapsed() < 20000) QThread::usleep(2000);
    const double shown = t.elapsed() / 1000.0;
    QThread::msleep(2000);
    const long kb = peak_rss_kb(p.processId());
    p.kill();
    p.waitForFinished();
    if (shown >= 20 || kb < 0) return {};
    return {shown, kb / 1024.0};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Arguments: minimal 0 the program, 1 the minimal window; key 1 a key is set up.
// Medians over the iterations: single starts vary by half on a busy machine.
void BM_StartToWindow(benchmark::State& state) {
    if (!desktop().ok()) return state.SkipWithError("no X server");
    ::setenv("DISPLAY", desktop().display().toUtf8().constData(), 1);
    std::vector<double> seconds, rss;
    for (auto _ : state) {
        const Start s = start_once(state.range(0) == 0, state.range(1) != 0);
        if (s.seconds < 0) return state.SkipWithError("the window never showed");
        seconds.push_back(s.seconds);
        rss.push_back(s.rss_mb);
    }
    state.counters["start_s"] = median(seconds);
    state.counters["peak_rss_mb"] = median(rss);
}
BENCHMARK(BM_StartToWindow)
    ->ArgNames({"minimal", "key"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(11)
    ->Unit(benchmark::kSecond);

// The program and the minimal window started by turns, so both meet the
// same load; medians and their ratios. Argument: key 1 a key is set up
// (the home page shows), 0 first use (the settings page).
void BM_StartBesideMinimal(benchmark::State& state) {
    if (!desktop().ok()) return state.SkipWithError("no X server");
    ::setenv("DISPLAY", desktop().display().toUtf8().constData(), 1);
    std::vector<double> ours, minimal, ours_rss, minimal_rss;
    for (auto _ : state) {
        const Start a = start_once(true, state.range(0) != 0);
        const Start b = start_once(false, false);
        if (a.seconds < 0 || b.seconds < 0) return state.SkipWithError("a window never showed");
        ours.push_back(a.seconds);
        minimal.push_back(b.seconds);
        ours_rss.push_back(a.rss_mb);
        minimal_rss.push_back(b.rss_mb);
    }
    state.counters["start_s"] = median(ours);
    state.counters["minimal_start_s"] = median(minimal);
    state.counters["start_ratio"] = median(ours) / median(minimal);
    state.counters["peak_rss_mb"] = median(ours_rss);
    state.counters["minimal_rss_mb"] = median(minimal_rss);
    state.counters["rss_ratio"] = median(ours_rss) / median(minimal_rss);
}
BENCHMARK(BM_StartBesideMinimal)->ArgName("key")->Arg(1)->Arg(0)->Iterations(25)->Unit(benchmark::kSecond);

}  // namespace
