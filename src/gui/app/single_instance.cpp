#include "app/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

#include "platform.h"

namespace {

constexpr int kReadLimitMs = 2000;  // a silent client is dropped
constexpr int kSiblings = 8;        // names tried after the first

// An empty folder of this user, not a link: removed like a stale socket.
bool our_empty_folder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink() && info.ownerId() == ::geteuid() &&
           QDir(info.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString free_place(const QString& path) {
    if (path.isEmpty()) return path;
    for (int n = 1; n <= 1 + kSiblings; ++n) {
        const QString candidate = n == 1 ? path : path + QLatin1Char('-') + QString::number(n);
        const QFileInfo info(candidate);
        if (!info.isDir() || our_empty_folder(info)) return candidate;
    }
    return {};
}

}  // namespace

QString SingleInstance::socket_path(const QString& name) {
    // No bare-name fallback: Qt would put it in the shared temporary folder,
    // where another account could take the name and receive our hand-overs.
    const QString dir = QString::fromStdString(platform::private_runtime_dir());
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

SingleInstance::SingleInstance(const QString& socket_path, QObject* parent)
    : QObject(parent), path_(free_place(socket_path)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection);
}

bool SingleInstance::send_to_running(const QByteArray& message, int timeout_ms) {
    if (path_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.write(message);
    socket.flush();
    socket.waitForBytesWritten(timeout_ms);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
    return true;
}

bool SingleInstance::listen() {
    if (path_.isEmpty()) return false;
    // rmdir takes only an empty folder, so one filled meanwhile stays.
    if (our_empty_folder(QFileInfo(path_))) QDir().rmdir(path_);
    QLocalServer::removeServer(path_);
    return server_.listen(path_);
}

void SingleInstance::on_new_connection() {
    while (QLocalSocket* raw = server_.nextPendingConnection()) {
        // Read until the sender hangs up (it does right after writing), so a
        // message that arrives in pieces is still read whole.
        QPointer<QLocalSocket> socket(raw);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto finish = [this, socket, buffer, done] {
            if (*done) return;
            *done = true;
            if (socket) {
                buffer->append(socket->readAll());
                socket->disconnectFromServer();
                socket->deleteLater();
            }
            emit message_received(QString::fromUtf8(buffer->left(kMaxMessage)).trimmed());
        };
        connect(raw, &QLocalSocket::readyRead, this, [socket, buffer, finish] {
            if (!socket) return;
            buffer->append(socket->readAll());
            if (buffer->size() >= kMaxMessage) finish();
        });
        connect(raw, &QLocalSocket::disconnected, this, finish);
        QTimer::singleShot(kReadLimitMs, this, finish);
        if (raw->state() != QLocalSocket::ConnectedState) finish();
    }
}
