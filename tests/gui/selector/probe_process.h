#pragma once
// A helper program running on a test's private X session, read line by line.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "test_env.h"
#include "x_session.h"

class ProbeProcess {
public:
    ProbeProcess(const test_support::XSession& x, const QString& program, const QStringList& args,
                 const QString& scale = {}) {
        auto env = x.environment();
        if (!scale.isEmpty()) env.insert("QT_SCALE_FACTOR", scale);
        p_.setProcessEnvironment(env);
        p_.start(test_support::built_program(program), args);
    }
    ~ProbeProcess() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(3000);
        }
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // The next line of its output, trimmed; empty when none came in time.
    QString line(int timeout_ms = 10000) {
        const QDeadlineTimer deadline(timeout_ms);
        while (!p_.canReadLine()) {
            if (deadline.hasExpired() || !p_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return {};
        }
        return QString::fromUtf8(p_.readLine()).trimmed();
    }
    bool finished(int timeout_ms = 5000) { return p_.waitForFinished(timeout_ms); }

private:
    QProcess p_;
};
