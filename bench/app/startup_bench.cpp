// Start-up and idle memory of the program against a minimal Qt window, on
// a private Xvfb with openbox: the seconds from starting the process to its
// window on screen, and the peak resident memory 2 s later. Each start has a
// fresh private home: on first use (no key, the settings page opens) or with
// a key set up (the home page).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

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

// Arguments: minimal 0 the program, 1 the minimal window; key 1 a key is set up.
void BM_StartToWindow(benchmark::State& state) {
    if (!desktop().ok()) return state.SkipWithError("no X server");
    ::setenv("DISPLAY", desktop().display().toUtf8().constData(), 1);
    const bool program = state.range(0) == 0;
    const char* title = program ? "Solvara" : "minimal";
    double seconds = 0, rss_mb = 0;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess p;
        QProcessEnvironment env = desktop().environment();
        for (const char* var : {"HOME", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) env.insert(var, home.path());
        env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
        if (state.range(1)) {
            QDir().mkpath(home.path() + "/Solvara");
            QFile config(home.path() + "/Solvara/config.json");
            if (config.open(QIODevice::WriteOnly)) config.write(R"({"api_key": "sk-bench"})");
        }
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(beside_me(program ? "solvara" : "minimal_window"), QStringList());
        while (!listed(title) && t.elapsed() < 20000) QThread::usleep(2000);
        const double shown = t.elapsed() / 1000.0;
        QThread::msleep(2000);
        const long kb = peak_rss_kb(p.processId());
        p.kill();
        p.waitForFinished();
        if (shown >= 20 || kb < 0) return state.SkipWithError("the window never showed");
        seconds += shown;
        rss_mb += kb / 1024.0;
        ++runs;
    }
    state.counters["start_s"] = seconds / runs;
    state.counters["peak_rss_mb"] = rss_mb / runs;
}
BENCHMARK(BM_StartToWindow)
    ->ArgNames({"minimal", "key"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

}  // namespace
