/*
 * Passes file paths from a newly started process to one that is already running, over a local
 * socket. The sender calls handOver(), which writes one encode() message and waits for "ok"; the
 * receiver, set up by listen(), collects bytes until decode() yields a full list, answers, and
 * then emits openRequested. Call handOver() first and listen() only when it returns false, because
 * listen() removes a socket that is in its way.
 */
#include "app/SingleInstance.h"

#include "platform/TemporaryFolder.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <stdexcept>

namespace morvane {

namespace {

constexpr int timeoutMilliseconds = 3000;
// The path count and each path's length have this size too, which decode() uses to bound the
// count.
constexpr qsizetype headerSize = sizeof(quint32);

} // namespace

// If the private folder is unavailable the path stays empty, and handOver() and listen() then
// return false at once.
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

// For the single path "/a" the payload is 4 bytes of count, 4 of length and 2 of text, so the
// prefix holds 10 and the message has 14 bytes. An empty list still makes a message of 8 bytes.
// The prefix does not count itself.
QByteArray SingleInstance::encode(const QList<QByteArray>& paths) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << quint32(paths.size());
    for (const QByteArray& each : paths) {
        stream << quint32(each.size());
        stream.writeRawData(each.constData(), int(each.size()));
    }
    QByteArray message(headerSize, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), message.data());
    return message + payload;
}

std::optional<QList<QByteArray>> SingleInstance::decode(const QByteArray& received) {
    if (received.size() < headerSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(received.constData());
    // Tested before the completeness check, so an oversized message is refused from its first 4
    // bytes instead of being waited for. The largest payload is 1048576 - 4 = 1048572 bytes.
    if (length > messageLimit - headerSize)
        throw std::invalid_argument("message too long");
    if (received.size() < headerSize + qsizetype(length))
        return std::nullopt;
    if (received.size() > headerSize + qsizetype(length))
        throw std::invalid_argument("bytes after the message");

    const QByteArray payload = received.mid(headerSize);
    QDataStream stream(payload);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    stream >> count;
    // Every path takes at least its 4-byte length.
    if (stream.status() != QDataStream::Ok || count > quint32(payload.size() / headerSize))
        throw std::invalid_argument("malformed message");
    QList<QByteArray> paths;
    paths.reserve(count);
    for (quint32 index = 0; index < count; ++index) {
        quint32 size = 0;
        stream >> size;
        // The size is checked before the buffer is allocated, so a false length cannot ask for
        // more memory than the payload itself takes; it also keeps the conversion to int in range.
        if (stream.status() != QDataStream::Ok || size > quint32(payload.size()))
            throw std::invalid_argument("malformed message");
        QByteArray each(qsizetype(size), Qt::Uninitialized);
        if (size != 0 && stream.readRawData(each.data(), int(size)) != int(size))
            throw std::invalid_argument("malformed message");
        paths.append(each);
    }
    if (!stream.atEnd())
        throw std::invalid_argument("malformed message");
    return paths;
}

bool SingleInstance::handOver(const QList<QByteArray>& paths) {
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(encode(paths));
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // The running instance answers once it has read the request.
    if (!socket.waitForReadyRead(timeoutMilliseconds))
        return false;
    // An answer that does not begin with "ok" counts as a refusal, as does a timeout in the steps
    // above.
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
                std::optional<QList<QByteArray>> paths;
                try {
                    // A message may arrive in pieces, so the bytes are only peeked at and stay
                    // buffered: the next readyRead decodes again from the start. They are consumed
                    // once the list is complete.
                    paths = decode(socket->peek(messageLimit + 1));
                } catch (const std::invalid_argument&) {
                    socket->abort();
                    return;
                }
                if (!paths)
                    return;
                socket->readAll();
                socket->write("ok\n");
                socket->flush();
                // Opening a file may ask questions in event loops of their own, in which the
                // sender hangs up and its socket is deleted: the request is carried out once this
                // handler of the socket's signal has returned.
                QMetaObject::invokeMethod(
                    this, [this, request = *paths] { emit openRequested(request); },
                    Qt::QueuedConnection);
            });
        }
    });
    return true;
}

} // namespace morvane
