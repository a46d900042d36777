#include "x_session.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <functional>

namespace test_support {


XSession::XSession(bool window_manager, const QString& screen) {
    // Xvfb picks a free display itself and writes its number to fd 3.
    const QString number_file = dir_.path() + "/display";
    xvfb_ = std::make_unique<QProcess>();
    // The servers write nowhere near the test's output (an orphan holding
    // that pipe would keep ctest waiting) and die with the test process,
    // should it crash.
    xvfb_->setStandardOutputFile(QProcess::nullDevice());
    xvfb_->setStandardErrorFile(QProcess::nullDevice());
    xvfb_->start("bash", {"-c", "exec setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 " + screen +
                                    " -nolisten tcp 3>'" + number_file + "'"});
    QString number;
    const bool started = eventually([&] {
        QFile f(number_file);
        if (f.open(QIODevice::ReadOnly)) number = QString::fromLatin1(f.readAll()).trimmed();
        return !number.isEmpty() || xvfb_->state() == QProcess::NotRunning;
    }, 10000);
    if (!started || number.isEmpty()) {
        error_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    if (!window_manager) return;

    wm_ = std::make_unique<QProcess>();
    wm_->setProcessEnvironment(environment());
    wm_->setStandardOutputFile(QProcess::nullDevice());
    wm_->setStandardErrorFile(QProcess::nullDevice());
    wm_->start("setpriv", {"--pdeathsig", "TERM", "--", "openbox"});
    // The window manager is ready once it names itself on the root window.
    const bool managed = eventually([&] {
        return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
    }, 10000);
    if (!managed) {
        error_ = "openbox did not start";
        display_.clear();
    }
}

XSession::~XSession() {
    for (auto* p : {wm_.get(), xvfb_.get()}) {
        if (!p) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) p->kill();
        p->waitForFinished(1000);
    }
}

QProcessEnvironment XSession::environment(QProcessEnvironment base) const {
    base.insert("DISPLAY", display_);
    base.remove("WAYLAND_DISPLAY");
    return base;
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
