#include "x_session.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <functional>

namespace test_support {


XSession::XSession(bool window_manager, const QString& screen) {
    // Busy machines now and then lose a server, or start a window manager
    // that cannot reach its display: the whole desktop gets a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        start_server(screen);
        if (!display_.isEmpty() && (!window_manager || start_window_manager())) {
            error_.clear();
            return;
        }
        display_.clear();
        stop(xvfb_.get());
    }
}

void XSession::start_server(const QString& screen) {
    // Xvfb picks a free display itself and writes its number to fd 3.
    const QString number_file = dir_.path() + "/display";
    QFile::remove(number_file);
    xvfb_ = std::make_unique<QProcess>();
    // The servers write nowhere near the test's output (an orphan holding
    // that pipe would keep ctest waiting) and die with the test process,
    // should it crash. -noreset: a server resets when its last client leaves
    // and refuses connections meanwhile, so the next test step would fail.
    xvfb_->setStandardOutputFile(QProcess::nullDevice());
    xvfb_->setStandardErrorFile(QProcess::nullDevice());
    xvfb_->start("bash", {"-c", "exec setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 " + screen +
                                    " -noreset -nolisten tcp 3>'" + number_file + "'"});
    QString number;
    eventually([&] {
        QFile f(number_file);
        if (f.open(QIODevice::ReadOnly)) number = QString::fromLatin1(f.readAll()).trimmed();
        return !number.isEmpty() || xvfb_->state() == QProcess::NotRunning;
    }, 10000);
    if (!number.isEmpty()) {
        display_ = ":" + number;
        // Ready once a client really gets in.
        if (eventually([&] { return !run("xdpyinfo", {}).isEmpty(); }, 10000)) return;
    }
    error_ = "Xvfb did not start";
    display_.clear();
    stop(xvfb_.get());
}

bool XSession::start_window_manager() {
    wm_ = std::make_unique<QProcess>();
    wm_->setProcessEnvironment(environment());
    const QString wm_log = dir_.path() + "/openbox.log";
    QFile::remove(wm_log);
    wm_->setStandardOutputFile(wm_log);
    wm_->setStandardErrorFile(wm_log, QIODevice::Append);
    wm_->start("setpriv", {"--pdeathsig", "TERM", "--", "openbox"});
    // The window manager is ready once it names itself on the root window.
    const bool managed = eventually([&] {
        return wm_->state() == QProcess::NotRunning ||
               run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    }, 10000) && wm_->state() != QProcess::NotRunning;
    if (managed) return true;
    QFile log(wm_log);
    log.open(QIODevice::ReadOnly);
    error_ = "openbox did not start: " + QString::fromLocal8Bit(log.readAll()).trimmed();
    stop(wm_.get());
    return false;
}

void XSession::stop(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning) return;
    p->terminate();
    if (!p->waitForFinished(3000)) p->kill();
    p->waitForFinished(1000);
}

XSession::~XSession() {
    stop(wm_.get());
    stop(xvfb_.get());
}

QProcessEnvironment XSession::environment(QProcessEnvironment base) const {
    base.insert("DISPLAY", display_);
    base.remove("WAYLAND_DISPLAY");
    return base;
}

unsigned long long XSession::start_window(QProcess& process, const QString& program, const QStringList& args) const {
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(built_program(program), args);
    QByteArray line;
    eventually([&] {
        process.waitForReadyRead(50);
        line += process.readAllStandardOutput();
        return line.contains('\n') || process.state() == QProcess::NotRunning;
    }, 15000);
    return line.trimmed().toULongLong();
}

QString XSession::run(const QString& program, const QStringList& args, int timeout_ms) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace test_support
