#pragma once
// A throw-away private runtime folder for a benchmark's process, so the
// fraction pictures and sockets it makes never land in the user's own.

#include <QFile>
#include <QTemporaryDir>

class PrivateRuntime {
public:
    PrivateRuntime() {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    }

private:
    QTemporaryDir dir_;
};
