/*
 * Turns what the machine already has into one registered pair of runtime and models, making just
 * the part that is missing. run() holds the install lock around the whole job; prepareLocked()
 * inspects, lets makeRuntime() and gatherModels() fill the gaps in the GigaAMInspection, then
 * registers the result. The two steps note what they create in createdPython and folderToDiscard,
 * and discard() reads those together with the completed flag to tell leftovers from results.
 */
#include "speech/GigaAMPreparation.h"

#include "platform/CancelledError.h"
#include "platform/DescribedError.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "speech/GigaAMInstallLock.h"
#include "speech/GigaAMSetupError.h"
#include "tools/FileSystemError.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace morvane {

namespace {

QString freshName(const QString& prefix) {
    return prefix + Uuid::text(QUuid::createUuid());
}

// "<runtime>/bin/python3" → "<runtime>".
QString runtimeFolder(const QString& python) {
    return QDir::cleanPath(python + QStringLiteral("/../.."));
}

} // namespace

GigaAMPreparation::GigaAMPreparation(const GigaAMEnvironment& environment,
                                     GigaAMEnvironment::StageReporter stage,
                                     CancellationTokenPtr token)
    : environment(environment), stage(std::move(stage)), token(std::move(token)) {}

QCoro::Task<GigaAMInstallation> GigaAMPreparation::run(std::optional<QString> preferredPython,
                                                       std::optional<QString> preferredModels) {
    // The folder comes first because open(2) creates the lock file but not its parent. The lock
    // sits outside the try block, so discard() still runs under it.
    GigaAMEnvironment::makeFolder(environment.root());
    const GigaAMInstallLock lock(environment.installLock());
    try {
        QCoro::Task<GigaAMInstallation> preparing =
            prepareLocked(std::move(preferredPython), std::move(preferredModels));
        GigaAMInstallation installation = co_await std::move(preparing);
        // Finds nothing to remove: prepareLocked() cleared folderToDiscard and set completed
        // before it returned.
        discard();
        co_return installation;
    } catch (...) {
        discard();
        throw;
    }
}

QCoro::Task<GigaAMInstallation>
GigaAMPreparation::prepareLocked(std::optional<QString> preferredPython,
                                 std::optional<QString> preferredModels) {
    QCoro::Task<GigaAMInspection> inspecting =
        environment.inspect(std::move(preferredPython), std::move(preferredModels), token);
    GigaAMInspection inspection = co_await std::move(inspecting);
    if (!inspection.python) {
        QCoro::Task<> making = makeRuntime(inspection);
        co_await std::move(making);
    }
    // Stays empty when the inspection already supplied models, so a marker is written only into a
    // folder this run made.
    std::optional<QString> published;
    if (!inspection.models) {
        QCoro::Task<> gathering = gatherModels(inspection);
        co_await std::move(gathering);
        published = inspection.models;
    }
    token->checkCancellation();
    const std::optional<GigaAMInstallation> installation = inspection.installation();
    if (!installation)
        throw GigaAMSetupError(QStringLiteral("Не все компоненты распознавания речи готовы."));
    // This is the point of commitment. If writing throws, both new folders are still noted and
    // discard() removes them; once it returns they belong to the registry, and the two lines below
    // take them out of discard()'s reach.
    environment.writeRegistration(*installation);
    completed = true;
    folderToDiscard.reset();
    // The registration alone makes the new folders count as finished; a marker is a courtesy
    // to readers that look at the folder only.
    for (const std::optional<QString>& folder :
         {createdPython ? std::optional(runtimeFolder(*createdPython)) : std::nullopt, published})
        if (folder) {
            try {
                GigaAMEnvironment::writePublishedMarker(*folder);
            } catch (const FileSystemError& error) {
                qWarning().noquote() << error.errorDescription();
            }
        }
    stage(QStringLiteral(
        "Модель распознавания речи готова · модель и среда доступны обоим приложениям"));
    co_return *installation;
}

QCoro::Task<> GigaAMPreparation::makeRuntime(GigaAMInspection& inspection) {
    stage(QStringLiteral("Подготавливаю отдельную Python-среду…"));
    QCoro::Task<QString> making = environment.makeRuntime(environment.root(), stage, token);
    const QString python = co_await std::move(making);
    const QString runtimes =
        QDir::cleanPath(environment.root() + QStringLiteral("/Runtimes")) + u'/';
    // The trailing "/" in the prefix keeps a sibling such as "Runtimes-old" from matching.
    // createdPython is set only after this test, so discard() can't delete a folder outside
    // Runtimes.
    if (!QDir::cleanPath(python).startsWith(runtimes))
        throw GigaAMSetupError(QStringLiteral(
            "Установщик вернул среду вне общей папки. Существующие среды не изменены."));
    createdPython = python;
    token->checkCancellation();
    QCoro::Task<bool> probing = environment.probe(python, token);
    if (!co_await std::move(probing))
        throw GigaAMSetupError(
            QStringLiteral("Созданная среда распознавания речи не прошла проверку."));
    inspection.python = python;
}

QCoro::Task<> GigaAMPreparation::gatherModels(GigaAMInspection& inspection) {
    const QString staging =
        environment.root() + QStringLiteral("/Downloads/") + Uuid::text(QUuid::createUuid());
    folderToDiscard = staging;
    GigaAMEnvironment::makeFolder(staging);
    for (const QString& name : GigaAMEnvironment::modelFiles) {
        token->checkCancellation();
        const QString destination = staging + u'/' + name;
        const auto found = inspection.files.find(name);
        bool linked = false;
        if (found != inspection.files.end()) {
            QCoro::Task<bool> verifying = verifiedCopy(found->second, name);
            if (co_await std::move(verifying)) {
                stage(QStringLiteral("Использую найденный ") + name + QStringLiteral("…"));
                // A symbolic link, not a copy: the file stays where it was found, and the new
                // folder depends on it remaining there. Removing the folder later deletes the link
                // and leaves its target.
                if (!QFile::link(found->second, destination))
                    throw FileSystemError(destination, errno);
                linked = true;
            }
        }
        if (!linked) {
            stage(QStringLiteral("Загружаю ") + name + QStringLiteral("…"));
            QCoro::Task<> downloading = environment.download(name, destination, token);
            co_await std::move(downloading);
        }
    }
    token->checkCancellation();
    if (!GigaAMEnvironment::modelsReady(staging))
        throw GigaAMSetupError(QStringLiteral("Модель загружена не полностью."));
    const QString published = environment.root() + u'/' + freshName(QStringLiteral("Models-"));
    // Renaming within the root makes the complete folder appear under its final name in one step,
    // so nobody sees a Models- folder that is still filling.
    if (std::rename(QFile::encodeName(staging).constData(),
                    QFile::encodeName(published).constData()) != 0)
        throw FileSystemError(published, errno);
    // The staging name is gone now; a later failure, such as in the registration, has to remove
    // the renamed folder.
    folderToDiscard = published;
    inspection.models = published;
}

// Runs the check on a worker thread with its own copies of the paths, settings and token, and
// passes the outcome back as text: empty for a match, otherwise the reason to log.
QCoro::Task<bool> GigaAMPreparation::verifiedCopy(QString copy, QString name) {
    const SpeechRuntimeSettings settings = environment.settings();
    const CancellationTokenPtr checking = token;
    QCoro::Task<QString> verifying = runOnWorker([copy, name, settings, checking]() -> QString {
        try {
            GigaAMEnvironment::verifyModel(copy, name, settings, checking);
            return {};
        } catch (const CancelledError&) {
            // Cancellation has to end the run, not count as a bad copy that gets downloaded again.
            throw;
        } catch (const DescribedError& error) {
            // Unreadable or foreign: not worth linking.
            return error.errorDescription();
        }
    });
    const QString failure = co_await std::move(verifying);
    if (!failure.isEmpty())
        qWarning().noquote() << copy << failure;
    co_return failure.isEmpty();
}

void GigaAMPreparation::discard() const {
    if (folderToDiscard)
        QDir(*folderToDiscard).removeRecursively();
    if (!completed && createdPython)
        QDir(runtimeFolder(*createdPython)).removeRecursively();
}

} // namespace morvane
