#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <map>

namespace morvane::test {

// A small HTTP/1.1 server on 127.0.0.1 for network tests: answers GET requests for the paths
// it was given with their bodies and 404 for any other, one request per connection. Runs on
// the thread's event loop.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    LoopbackHttpServer();

    quint16 port() const { return server.serverPort(); }
    // "http://127.0.0.1:<port>" + path.
    QString url(const QString& path) const;
    void serve(const QString& path, QByteArray body);
    // Answers `path` with status 200 and a length of `announcedBytes`, sends only `head` and
    // then holds the connection open: a body that never completes.
    void serveStalled(const QString& path, QByteArray head, qint64 announcedBytes);
    // The paths requested so far, in order.
    const QStringList& requestedPaths() const { return requests; }

private:
    void accept();

    QTcpServer server;
    std::map<QString, QByteArray> bodies;
    std::map<QString, std::pair<QByteArray, qint64>> stalledBodies;
    QStringList requests;
};

} // namespace morvane::test
