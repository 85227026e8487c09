/*
 * Answers HTTP requests on a loopback port from two maps that the test fills, one of whole bodies
 * and one of stalled ones. Each connection gets a handler that gathers bytes until the request's
 * head is complete, records the path and writes one answer. All of it runs in signals, so the
 * event loop must turn while a client waits.
 */
#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

#include <stdexcept>

namespace morvane::test {

LoopbackHttpServer::LoopbackHttpServer() {
    // Port 0 lets the system pick a free one, which port() and url() then report.
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the loopback HTTP server cannot listen");
    connect(&server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

QString LoopbackHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LoopbackHttpServer::serve(const QString& path, QByteArray body) {
    bodies[path] = std::move(body);
}

void LoopbackHttpServer::serveStalled(const QString& path, QByteArray head, qint64 announcedBytes) {
    stalledBodies[path] = {std::move(head), announcedBytes};
}

void LoopbackHttpServer::accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // readyRead can fire several times for one request, so the bytes so far and the
            // answered mark are kept on the socket itself.
            if (socket->property("answered").toBool())
                return;
            QByteArray request = socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            if (!request.contains("\r\n\r\n"))
                return;
            socket->setProperty("answered", true);
            // "GET /a HTTP/1.1" splits into three parts, the second being the path /a.
            const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
            const QString path = line.size() >= 2 ? QString::fromUtf8(line[1]) : QString();
            requests.append(path);
            const auto stalled = stalledBodies.find(path);
            // Looked up before the whole bodies, so a path given to both maps stalls.
            if (line.value(0) == "GET" && stalled != stalledBodies.end()) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Content-Length: " +
                              QByteArray::number(stalled->second.second) + "\r\n\r\n" +
                              stalled->second.first);
                return;
            }
            const auto found = bodies.find(path);
            const bool served = line.value(0) == "GET" && found != bodies.end();
            const QByteArray body = served ? found->second : QByteArray("not found");
            QByteArray response = served ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
            response += "Content-Type: application/octet-stream\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            socket->write(response);
            socket->disconnectFromHost();
        });
    }
}

} // namespace morvane::test
