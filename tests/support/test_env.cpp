/*
 * Moves this process into a home of its own by changing environment variables, and offers small
 * helpers for waiting and for text files. The constructor sends each change through set_env, which
 * notes the earlier value in saved_, and the destructor replays that map. Child processes get the
 * same home from a copy of the live environment.
 */
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdlib>
#include <unistd.h>

#include "platform.h"

namespace test_support {

ScopedHome::ScopedHome() {
    for (const QString& d : {appdata(), home(), config_home(), data_home(), runtime()}) QDir().mkpath(d);
    // mkpath leaves the mode to the umask, while XDG expects a runtime folder that its owner alone
    // can enter (0700).
    QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set_env("APPDATA", appdata());
    set_env("HOME", home());
    set_env("XDG_CONFIG_HOME", config_home());
    set_env("XDG_DATA_HOME", data_home());
    set_env("XDG_RUNTIME_DIR", runtime());
    set_env("XDG_CACHE_HOME", root() + "/cache");
}

ScopedHome::~ScopedHome() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedHome::set_env(const char* name, const QString& value) {
    // The first change of a name records its old value; later ones leave the record alone, so
    // setting HOME twice still restores the value from before this home. nullopt means the
    // variable was unset, which the destructor keeps apart from set but empty.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value.isNull())
        ::unsetenv(name);
    else
        ::setenv(name, value.toUtf8().constData(), 1);
}

QProcessEnvironment ScopedHome::process_environment() const {
    // The variables are set in this process, so a copy of its environment is
    // the home's.
    return QProcessEnvironment::systemEnvironment();
}

bool eventually(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QString built_program(const QString& name) {
    const QString exe = QString::fromStdString(platform::exe_path());
    return QFileInfo(exe).absolutePath() + "/" + name;
}

QString read_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void write_text(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

}  // namespace test_support
