#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace morvane {

// One running program per user: the first instance listens on a local socket in the private
// per-user temporary folder; a later one hands its files to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` is the socket's full path; empty uses the private folder's "morvane.socket".
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);

    // Hands `paths` (absolute; may be empty, which only raises the running window) to a
    // running instance. True when one took them: this process should exit.
    bool handOver(const QStringList& paths);
    // Becomes the instance that others hand their files to. False when the socket cannot be
    // made (the program then runs on its own).
    bool listen();

    const QString& socketPath() const { return path; }

Q_SIGNALS:
    // Another instance asked to open these files (possibly none: bring the window forward).
    void openRequested(const QStringList& paths);

private:
    QString path;
    QLocalServer* server = nullptr;
};

} // namespace morvane
