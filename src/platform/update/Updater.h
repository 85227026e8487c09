#pragma once

#include "platform/TemporaryFolder.h"
#include "platform/update/UpdateFeedItem.h"
#include "platform/update/UpdateHost.h"
#include "platform/update/UpdateInstallLayout.h"
#include "platform/update/UpdateUserDriver.h"
#include "platform/update/UpdaterDelegate.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace morvane {

class DescribedError;

// The update framework's updater. A session reads the release feed, picks the newest release
// above the running version, asks the delegate whether it may proceed and the user whether to
// download it, downloads the archive into the private temporary folder, checks its Ed25519
// signature with the host's public key, unpacks it, asks the user to install, asks the
// delegate whether to postpone, installs it into the host's install layout and relaunches.
// Nothing is unpacked, installed or started unless the signature verifies. Network requests
// follow redirects only within the same scheme, host and port.
//
// GUI thread only. Observable flags: canCheckForUpdates (no session runs, or an installation
// is postponed and may be resumed by a check) and automaticallyChecksForUpdates (kept in the
// host's preferences; checks then run shortly after start and once a day).
class Updater : public QObject {
    Q_OBJECT
public:
    static inline const QString automaticChecksKey = QStringLiteral("automaticUpdateChecks");

    Updater(UpdateHost host, UpdateUserDriver& driver, UpdaterDelegate& delegate,
            QObject* parent = nullptr);
    ~Updater() override;

    // Checks the host's public key and starts the automatic checks when they are on. Throws
    // an UpdateError when the updater cannot work; a second call does nothing.
    void start();

    bool canCheckForUpdates() const { return canCheck; }
    bool automaticallyChecksForUpdates() const { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool value);

    // A check started by the user: reports "nothing newer" and errors. While an installation
    // is postponed it offers that installation again instead (the installing stage).
    void checkForUpdates();
    // A check of its own: silent unless it finds a release.
    void checkForUpdatesInBackground();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    struct Session {
        // Declared here and defaulted in the source file: the members' initialisers belong to
        // the complete Updater, so an implicit constructor would not yet be usable by the
        // std::optional below (clang refuses it; GCC 12 lets it pass).
        Session();

        bool userInitiated = false;
        UpdateFeedItem item;
        std::optional<WorkFolder> work;
        std::unique_ptr<QFile> archive;
        QString unpackedFolder;
        // A download was chosen: from then on errors are shown even in a background check.
        bool downloadChosen = false;
    };

    void check(bool userInitiated);
    void feedArrived(QNetworkReply* reply);
    void updateChoice(UpdateChoice choice);
    void startDownload();
    void archiveArrived(QNetworkReply* reply);
    void unpacked(const QString& folder);
    void readyChoice(UpdateChoice choice);
    void postponedChoice(UpdateChoice choice);
    void installAndRelaunch();
    void abort(const DescribedError& error);
    void finish();
    void setCanCheck(bool value);
    void scheduleAutomaticChecks();
    QNetworkReply* get(const QUrl& url);
    // A reply for the driver that continues with `next` from the event loop, once.
    UpdateUserDriver::Reply queuedReply(void (Updater::*next)(UpdateChoice));

    UpdateHost host;
    UpdateInstallLayout layout;
    UpdateUserDriver& driver;
    UpdaterDelegate& delegate;
    QNetworkAccessManager network;
    QTimer automaticTimer;
    QByteArray publicKey;
    bool started = false;
    bool canCheck = false;
    bool automaticChecks = false;
    std::optional<Session> session;
    // The installation step held while the delegate postpones it.
    std::function<void()> postponedInstall;
};

} // namespace morvane
