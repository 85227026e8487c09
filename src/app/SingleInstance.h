#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace morvane {

// One running program per user: the first instance listens on a local socket in the private
// per-user temporary folder; a later one hands its files to it and exits.
//
// Paths travel as the file system spells them (bytes, which need not be valid UTF-8) in one
// length-prefixed message, so that any byte a file name may hold (a line break, a tab, an
// invalid UTF-8 sequence) reaches the running instance unchanged.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The largest message a running instance reads; a longer one is refused unread.
    static constexpr qsizetype messageLimit = 1 << 20;

    // `socketPath` is the socket's full path; empty uses the private folder's "morvane.socket".
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);

    // Hands `paths` (absolute; may be empty, which only raises the running window) to a
    // running instance. True when one took them: this process should exit.
    bool handOver(const QList<QByteArray>& paths);
    // Becomes the instance that others hand their files to. False when the socket cannot be
    // made (the program then runs on its own).
    bool listen();

    const QString& socketPath() const { return path; }

    // The message that carries `paths`: its length (4 bytes, big-endian), then the number of
    // paths and each path's length and bytes.
    static QByteArray encode(const QList<QByteArray>& paths);
    // The paths of a message whose first bytes `received` holds: none while it is incomplete.
    // Throws std::invalid_argument for a message that is too long or malformed.
    static std::optional<QList<QByteArray>> decode(const QByteArray& received);

Q_SIGNALS:
    // Another instance asked to open these files (possibly none: bring the window forward).
    void openRequested(const QList<QByteArray>& paths);

private:
    QString path;
    QLocalServer* server = nullptr;
};

} // namespace morvane
