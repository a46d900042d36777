#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running instance per user. A later start hands its command line to the
// running one over a local socket and ends. The socket lives in the user's
// private runtime folder and is open to this user only, so other accounts on
// the machine can neither reach it nor take its name.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // The most of a message that is read; the rest is dropped.
    static constexpr int kMaxMessage = 64 * 1024;

    // Full socket path for `name` in the user's private runtime folder;
    // empty when there is no such folder (the run then has no guard).
    static QString socket_path(const QString& name);

    // A folder in the way at `socket_path` that is not this user's own empty
    // one (which goes like a stale socket) moves the socket to the first
    // free sibling name, "…-2", "…-3", so every start meets at the same place
    // and the folder stays as it is.
    explicit SingleInstance(const QString& socket_path, QObject* parent = nullptr);

    // Where the socket is, after any move; empty when there is none.
    const QString& path() const { return path_; }

    // True when a running instance took the message (then this one ends).
    bool send_to_running(const QByteArray& message, int timeout_ms = 300);

    // Becomes the running instance; a stale socket left by a crashed one is
    // removed first. False when no server could be set up.
    bool listen();

signals:
    // A later start's message, decoded and trimmed (may be empty).
    void message_received(const QString& message);

private:
    void on_new_connection();

    QString path_;
    QLocalServer server_;
};
