#include "app/SingleInstance.h"

#include "platform/TemporaryFolder.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace morvane {

namespace {

constexpr int timeoutMilliseconds = 3000;
// A request is a list of UTF-8 paths, one a line, ended by an empty line.
constexpr qsizetype requestLimit = 1 << 20;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path(std::move(socketPath)) {
    if (path.isEmpty()) {
        try {
            path = TemporaryFolder::path() + QStringLiteral("/morvane.socket");
        } catch (const TemporaryFolderError&) {
            // No private folder: no single instance; the program runs on its own.
        }
    }
}

bool SingleInstance::handOver(const QStringList& paths) {
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QByteArray request;
    for (const QString& each : paths)
        request += each.toUtf8() + '\n';
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // The running instance answers once it has read the request.
    if (!socket.waitForReadyRead(timeoutMilliseconds))
        return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::listen() {
    if (path.isEmpty())
        return false;
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // A socket left by a program that ended without removing it: nobody answers on it.
        QLocalServer::removeServer(path);
        if (!server->listen(path))
            return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                QByteArray text = socket->peek(requestLimit + 1);
                if (text.size() > requestLimit) {
                    socket->abort();
                    return;
                }
                if (!text.endsWith("\n\n") && text != "\n")
                    return;
                socket->readAll();
                QStringList paths;
                for (const QByteArray& line : text.split('\n'))
                    if (!line.isEmpty())
                        paths.append(QString::fromUtf8(line));
                socket->write("ok\n");
                socket->flush();
                emit openRequested(paths);
            });
        }
    });
    return true;
}

} // namespace morvane
