/*
 * Runs one update at a time as a chain of short steps on the event loop, from reading the feed
 * through download, verification and unpacking to installation. The steps share `session`, and
 * those entered from a network signal, a reply or a finished task return at once when it is gone.
 * Failures go through abort(), which ends in finish(), the one place that clears the session and
 * allows the next check. Nothing is checked until start() has accepted the public key.
 */
#include "platform/update/Updater.h"

#include "platform/DescribedError.h"
#include "platform/WorkerTask.h"
#include "platform/update/UpdateArchive.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateSignature.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace morvane {

namespace {

using namespace std::chrono_literals;

constexpr auto firstAutomaticCheck = 1min;
constexpr auto automaticCheckInterval = 24h;
// Qt counts this from the last bytes moved, so it ends a stalled transfer but does not limit a
// long download.
constexpr auto transferTimeout = 60s;

// Verifies and unpacks off the event loop's way; the result reaches the updater only while it
// still exists.
QCoro::Task<> verifyAndUnpack(QPointer<Updater> updater, QString archive, QString signature,
                              QByteArray publicKey, QString destination,
                              std::function<void(const QString&)> done,
                              std::function<void(const DescribedError&)> failed) {
    // Awaited tasks are named variables: GCC 12 mishandles temporaries of a co_await
    // expression when the coroutine throws afterwards.
    QCoro::Task<bool> verification = runOnWorker([archive, signature, publicKey] {
        // The lambda works on its own copies and so needs nothing from the updater, which may be
        // destroyed meanwhile.
        return UpdateSignature::verifyFile(archive, signature, publicKey);
    });
    try {
        const bool verified = co_await std::move(verification);
        if (!updater)
            co_return;
        // Thrown inside the try, so a bad signature leaves by the same `failed` callback as an
        // unpacking error, and unpacking is never reached.
        if (!verified)
            throw UpdateError(QStringLiteral("Подпись загруженного обновления не прошла "
                                             "проверку. Обновление не установлено."));
        QCoro::Task<QString> unpacking = UpdateArchive::unpack(archive, destination);
        const QString folder = co_await unpacking;
        // Asked again because the updater may have gone during the second await too.
        if (updater)
            done(folder);
    } catch (const DescribedError& error) {
        if (updater)
            failed(error);
    }
}

} // namespace

Updater::Session::Session() = default;

// The `host` parameter is moved from in the initialiser list, so everything after that reads
// `this->host`. The layout takes its root from that member, which requires `host` to stay declared
// before `layout`.
Updater::Updater(UpdateHost host, UpdateUserDriver& driver, UpdaterDelegate& delegate,
                 QObject* parent)
    : QObject(parent), host(std::move(host)), layout(this->host.installRoot), driver(driver),
      delegate(delegate) {
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    network.setTransferTimeout(int(std::chrono::milliseconds(transferTimeout).count()));
    if (this->host.preferences)
        automaticChecks =
            this->host.preferences->boolean(automaticChecksKey).value_or(automaticChecks);
    // The timer is first started with the short delay; its first tick switches it to the daily
    // interval.
    connect(&automaticTimer, &QTimer::timeout, this, [this] {
        automaticTimer.setInterval(automaticCheckInterval);
        checkForUpdatesInBackground();
    });
}

Updater::~Updater() = default;

void Updater::start() {
    if (started)
        return;
    publicKey =
        UpdateSignature::publicKeyBytes(host.info.value(UpdateHost::publicKeyKey).toString());
    // Thrown before `started` is set: checks stay without effect and start() may be called again.
    if (publicKey.isEmpty())
        throw UpdateError(QStringLiteral("Ключ проверки подписи обновлений не задан или "
                                         "повреждён."));
    started = true;
    setCanCheck(true);
    scheduleAutomaticChecks();
}

void Updater::setAutomaticallyChecksForUpdates(bool value) {
    // Stored even when the value does not change, so that a choice equal to the default is
    // recorded as well.
    if (host.preferences)
        host.preferences->setBoolean(automaticChecksKey, value);
    if (value == automaticChecks)
        return;
    automaticChecks = value;
    scheduleAutomaticChecks();
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

void Updater::checkForUpdates() {
    check(true);
}

void Updater::checkForUpdatesInBackground() {
    check(false);
}

void Updater::scheduleAutomaticChecks() {
    if (started && automaticChecks) {
        // Starting a running timer begins its delay anew, so switching the checks on again leads
        // to a check a minute later, not a day later.
        automaticTimer.start(firstAutomaticCheck);
    } else {
        automaticTimer.stop();
    }
}

void Updater::setCanCheck(bool value) {
    if (value == canCheck)
        return;
    canCheck = value;
    Q_EMIT canCheckForUpdatesChanged();
}

QNetworkReply* Updater::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    return network.get(request);
}

UpdateUserDriver::Reply Updater::queuedReply(void (Updater::*next)(UpdateChoice)) {
    QPointer<Updater> self(this);
    // Shared by all copies of the returned function, so answering through one copy uses up the
    // others.
    auto answered = std::make_shared<bool>(false);
    return [self, answered, next](UpdateChoice choice) {
        if (*answered || !self)
            return;
        *answered = true;
        // Queued so that the driver's show call has returned before the next step runs, even when
        // the driver replies from within it; that step may call the driver again.
        QMetaObject::invokeMethod(
            self.data(),
            [self, next, choice] {
                if (self)
                    (self.data()->*next)(choice);
            },
            Qt::QueuedConnection);
    };
}

void Updater::check(bool userInitiated) {
    if (!started)
        return;
    if (postponedInstall) {
        // The release waits to be installed: offer it again instead of another check.
        if (userInitiated && session)
            driver.showUpdateFound(session->item, {UpdateState::Stage::installing, true},
                                   queuedReply(&Updater::postponedChoice));
        return;
    }
    // A second check during a session is dropped; it does not turn a background session into one
    // started by the user.
    if (session)
        return;
    // The session must exist before the address is examined, because abort() reads from it whether
    // the user is to see the error.
    session.emplace();
    session->userInitiated = userInitiated;
    setCanCheck(false);
    const std::optional<QString> feed = delegate.feedURLString();
    const QUrl url(feed.value_or(QString()), QUrl::StrictMode);
    // A text such as "feed.xml" parses as a valid URL but has no scheme, so it needs the test for
    // relative addresses.
    if (!feed || !url.isValid() || url.isRelative()) {
        abort(UpdateError(QStringLiteral("Адрес списка обновлений не задан.")));
        return;
    }
    QNetworkReply* reply = get(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The reply is still emitting its signal here, so it is deleted later from the event loop
        // and stays readable in feedArrived().
        reply->deleteLater();
        feedArrived(reply);
    });
}

void Updater::feedArrived(QNetworkReply* reply) {
    if (!session)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        abort(UpdateError(QStringLiteral("Не удалось получить список обновлений: ") +
                          reply->errorString()));
        return;
    }
    std::optional<UpdateFeedItem> item;
    try {
        // Parsing and the delegate's question share one try: a refused release ends as an error,
        // not as "nothing newer".
        item = UpdateFeed::newest(UpdateFeed::parse(reply->readAll()), host.version,
                                  host.systemVersion);
        if (item)
            delegate.mayProceedWithUpdate(*item);
    } catch (const DescribedError& error) {
        abort(error);
        return;
    }
    if (!item) {
        // Copied out because finish() destroys the session. Finishing first also means that the
        // driver is told when a new check is already possible.
        const bool userInitiated = session->userInitiated;
        finish();
        if (userInitiated)
            driver.showUpdateNotFound();
        return;
    }
    session->item = *item;
    driver.showUpdateFound(*item, {UpdateState::Stage::notDownloaded, session->userInitiated},
                           queuedReply(&Updater::updateChoice));
}

void Updater::updateChoice(UpdateChoice choice) {
    if (!session)
        return;
    if (choice != UpdateChoice::install) {
        finish();
        return;
    }
    session->downloadChosen = true;
    startDownload();
}

void Updater::startDownload() {
    const UpdateFeedItem& item = session->item;
    // An item without a signature is turned down before any of its archive is downloaded.
    if (!item.archiveURL || item.archiveSignature.isEmpty()) {
        abort(UpdateError(QStringLiteral("В списке обновлений нет подписанного архива.")));
        return;
    }
    try {
        session->work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-update-"));
    } catch (const DescribedError& error) {
        abort(error);
        return;
    }
    session->archive = std::make_unique<QFile>(session->work->filePath(QStringLiteral("archive")));
    if (!session->archive->open(QIODevice::WriteOnly)) {
        abort(UpdateError(QStringLiteral("Не удалось сохранить загружаемое обновление.")));
        return;
    }
    QNetworkReply* reply = get(*item.archiveURL);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (!session || !session->archive)
            return;
        const QByteArray bytes = reply->readAll();
        // A short write, as on a full disk, cancels the transfer. abort() makes the reply emit
        // finished with an error, so archiveArrived() ends the session, possibly before this call
        // returns; nothing after it may use the session.
        if (session->archive->write(bytes) != bytes.size())
            reply->abort();
    });
    // Qt gives a total of -1 when the length is unknown, while the driver expects 0.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (session)
            driver.showDownloadProgress(received, std::max<qint64>(total, 0));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        archiveArrived(reply);
    });
}

void Updater::archiveArrived(QNetworkReply* reply) {
    if (!session || !session->archive)
        return;
    // Takes what readyRead has not yet delivered. The size and path are read before the reset,
    // which closes the file so that verification reads complete data from disk.
    session->archive->write(reply->readAll());
    const bool written = session->archive->flush();
    const qint64 size = session->archive->size();
    const QString path = session->archive->fileName();
    session->archive.reset();
    if (reply->error() != QNetworkReply::NoError) {
        abort(UpdateError(QStringLiteral("Не удалось загрузить обновление: ") +
                          reply->errorString()));
        return;
    }
    // A length of 0 or less in the feed turns the size test off. With a length of 5000, a file of
    // 4096 bytes is refused here, before its signature is examined.
    if (!written || (session->item.archiveLength > 0 && size != session->item.archiveLength)) {
        abort(UpdateError(QStringLiteral("Загруженное обновление неполное или повреждено.")));
        return;
    }
    const QString destination = session->work->filePath(QStringLiteral("unpacked"));
    if (!QDir().mkpath(destination)) {
        abort(UpdateError(QStringLiteral("Не удалось распаковать обновление.")));
        return;
    }
    QPointer<Updater> self(this);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, holding its arguments by value. The callbacks use `self` unchecked because
    // verifyAndUnpack() tests its own pointer right before calling either.
    verifyAndUnpack(
        self, path, session->item.archiveSignature, publicKey, destination,
        [self](const QString& folder) { self->unpacked(folder); },
        [self](const DescribedError& error) {
            // abort() reports to the delegate even without a session, hence the test here.
            if (self->session)
                self->abort(error);
        });
}

void Updater::unpacked(const QString& folder) {
    if (!session)
        return;
    session->unpackedFolder = folder;
    driver.showReadyToInstallAndRelaunch(queuedReply(&Updater::readyChoice));
}

void Updater::readyChoice(UpdateChoice choice) {
    if (!session)
        return;
    if (choice != UpdateChoice::install) {
        driver.dismissUpdateInstallation();
        finish();
        return;
    }
    QPointer<Updater> self(this);
    auto used = std::make_shared<bool>(false);
    auto install = [self, used] {
        if (*used || !self)
            return;
        *used = true;
        // Queued because this function may be running as `postponedInstall` itself, which
        // installAndRelaunch() clears; a direct call would destroy the closure during its own run.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                // If the delegate calls `install` and still returns false, the installation has
                // already run directly and cleared `postponedInstall`, so this queued call does
                // nothing.
                if (self && self->postponedInstall)
                    self->installAndRelaunch();
            },
            Qt::QueuedConnection);
    };
    postponedInstall = install;
    if (delegate.shouldPostponeRelaunch(session->item, install)) {
        // The session stays alive with its unpacked folder; only the flag is raised, so that a
        // check by the user can offer the release again.
        setCanCheck(true);
        return;
    }
    installAndRelaunch();
}

void Updater::postponedChoice(UpdateChoice choice) {
    // This is the function the delegate was also given, with the same `used` mark, so the two
    // together start one installation. Any other choice leaves it held for a later offer.
    if (choice == UpdateChoice::install && postponedInstall)
        postponedInstall();
}

void Updater::installAndRelaunch() {
    if (!session)
        return;
    postponedInstall = {};
    setCanCheck(false);
    try {
        // On a throw the session ends through abort() and no relaunch is asked for.
        layout.install(session->unpackedFolder, session->item.displayVersion);
    } catch (const DescribedError& error) {
        abort(error);
        return;
    }
    const bool relaunch = delegate.shouldRelaunchApplication();
    finish();
    // Comes last, with the session already cleared, and asks the layout for the program only after
    // the new release is in place.
    if (relaunch)
        host.relaunch(layout.currentProgram(), host.arguments);
}

void Updater::abort(const DescribedError& error) {
    if (session && (session->userInitiated || session->downloadChosen))
        driver.showUpdaterError(error.errorDescription());
    // The session is still set during this call, so a check started from within it is dropped; one
    // becomes possible in finish().
    delegate.didAbortWithError(error);
    finish();
}

void Updater::finish() {
    // Cleared before the flag is raised, because a slot on canCheckForUpdatesChanged may start a
    // check at once, and check() would drop it if the old session were still there.
    session.reset();
    postponedInstall = {};
    setCanCheck(true);
}

} // namespace morvane
