/*
 * Searches for a working Python and a complete model folder in two passes, collecting everything
 * in one shared inspection result. The first pass takes the environment's own candidates; the
 * second runs only when either half is missing, after hits from the file index are appended to the
 * same lists. The record of Pythons already tried outlives the first pass, so the second reaches
 * only new ones. Cancellation leaves as an exception, while other probe or index failures become
 * diagnostics.
 */
#include "speech/GigaAMInspector.h"

#include "platform/CancelledError.h"
#include "platform/DescribedError.h"
#include "platform/FileFacts.h"
#include "speech/GigaAMEnvironment.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace morvane {

namespace {

const QString unsuitable = QStringLiteral("Среда не подходит: ");

// The added slash keeps "/home/anna" from counting as inside "/home/ann"; the folder itself
// doesn't count either. Only `folder` is resolved here, so `path` must come in resolved.
bool inside(const QString& path, const QString& folder) {
    return path.startsWith(GigaAMInstallation::resolvedPath(folder) + u'/');
}

} // namespace

GigaAMInspector::GigaAMInspector(const GigaAMEnvironment& environment, CancellationTokenPtr token)
    : environment(environment), token(std::move(token)) {}

QCoro::Task<GigaAMInspection> GigaAMInspector::run(std::optional<QString> preferredPython,
                                                   std::optional<QString> preferredModels) {
    QStringList folders = environment.modelCandidates(preferredModels);
    QStringList pythons = environment.pythonCandidates(preferredPython);
    inspectFiles(folders);
    QCoro::Task<> probing = inspectPythons(pythons);
    co_await std::move(probing);
    // One missing half is enough to ask the index. If only the models are missing, the second
    // Python pass returns at once because a Python is already set.
    if (!inspection.ready()) {
        QCoro::Task<> searching = addIndexedCandidates(folders, pythons);
        co_await std::move(searching);
        inspectFiles(folders);
        QCoro::Task<> probingAgain = inspectPythons(pythons);
        co_await std::move(probingAgain);
    }
    token->checkCancellation();
    co_return inspection;
}

// Runs again over the longer list: the model folder is chosen afresh, while file copies found
// earlier stay. Indexed folders come last, so earlier candidates keep precedence.
void GigaAMInspector::inspectFiles(const QStringList& folders) {
    inspection.models.reset();
    for (const QString& folder : folders)
        if (GigaAMEnvironment::modelsReady(folder)) {
            inspection.models = folder;
            break;
        }
    for (const QString& folder : folders)
        for (const QString& name : GigaAMEnvironment::modelFiles) {
            const QString copy = GigaAMInstallation::resolvedPath(folder + u'/' + name);
            if (!inspection.files.contains(name) && GigaAMEnvironment::readableFile(copy))
                inspection.files[name] = copy;
        }
}

QCoro::Task<> GigaAMInspector::inspectPythons(const QStringList& pythons) {
    for (const QString& python : pythons) {
        if (inspection.python)
            co_return;
        token->checkCancellation();
        const QString identity = GigaAMInstallation::pythonIdentity(python);
        if (tried.contains(identity))
            continue;
        // Recorded before any check, so a path that is not executable or is refused isn't looked
        // at again either.
        tried.insert(identity);
        if (!ToolLocator::firstExecutable({python}))
            continue;
        // Refused without being started; the diagnostic reads the same as for a failed probe.
        if (untrusted.contains(python)) {
            inspection.diagnostics.push_back(unsuitable + python);
            continue;
        }
        try {
            QCoro::Task<bool> probing = environment.probe(python, token);
            if (co_await std::move(probing))
                inspection.python = python;
            else
                inspection.diagnostics.push_back(unsuitable + python);
        } catch (const CancelledError&) {
            throw;
        } catch (const DescribedError& error) {
            inspection.diagnostics.push_back(QStringLiteral("Не удалось проверить ") + python +
                                             QStringLiteral(": ") + error.errorDescription());
        } catch (const std::exception& error) {
            inspection.diagnostics.push_back(QStringLiteral("Не удалось проверить ") + python +
                                             QStringLiteral(": ") +
                                             QString::fromUtf8(error.what()));
        }
    }
}

QCoro::Task<> GigaAMInspector::addIndexedCandidates(QStringList& folders, QStringList& pythons) {
    token->checkCancellation();
    QStringList hits;
    try {
        QCoro::Task<QStringList> searching = environment.indexedFiles(token);
        hits = co_await std::move(searching);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // A failed index search isn't fatal: both lists stay as they were and the second pass
        // finds nothing new.
        inspection.diagnostics.push_back(
            QStringLiteral("Индекс поиска недоступен. Можно указать папку вручную."));
        co_return;
    }
    for (const QString& hit : hits) {
        if (environment.unpublishedOwnedPath(hit))
            continue;
        const QFileInfo file(hit);
        if (GigaAMEnvironment::modelFiles.contains(file.fileName())) {
            folders.push_back(file.path());
        } else if (file.fileName() == QLatin1String("docling_gigaam")) {
            // package → site-packages → pythonX.Y → lib → the environment
            const QString folder = QDir::cleanPath(hit + QStringLiteral("/../../../.."));
            // For example, "/home/u/env/lib/python3.12/site-packages/docling_gigaam" goes up four
            // levels to "/home/u/env", giving "/home/u/env/bin/python3".
            const QString python = folder + QStringLiteral("/bin/python3");
            if (!trustedIndexedPython(folder))
                untrusted.insert(python);
            pythons.push_back(python);
        }
    }
    // Keeps the first spelling of each resolved folder, in order. Pythons need no such step, since
    // inspectPythons skips identities it has tried.
    QStringList unique;
    QStringList seen;
    for (const QString& folder : folders) {
        const QString resolved = GigaAMInstallation::resolvedPath(folder);
        if (!seen.contains(resolved)) {
            seen.push_back(resolved);
            unique.push_back(folder);
        }
    }
    folders = unique;
}

// Accepts an indexed environment only if its folder can be read, belongs to the current user and
// resolves to somewhere below the home or the shared root.
bool GigaAMInspector::trustedIndexedPython(const QString& environmentFolder) const {
    const std::optional<FileFacts> facts = FileFacts::read(environmentFolder);
    if (!facts || facts->owner != ::getuid())
        return false;
    return inside(facts->resolvedPath, environment.home) ||
           inside(facts->resolvedPath, environment.root());
}

} // namespace morvane
