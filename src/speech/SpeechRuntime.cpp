/*
 * Locates the speech runtime and model folder and prepares them through GigaAMEnvironment. Both
 * path defaults ask its cache with the legacy location as the first candidate and use that same
 * location as the last resort, so they give a path even when nothing exists there. Both
 * preparation entries run through one helper and differ in whether the resulting Python is handed
 * back.
 */
#include "speech/SpeechRuntime.h"

#include "platform/AppPaths.h"
#include "speech/GigaAMEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace morvane::SpeechRuntime {

namespace {

QCoro::Task<GigaAMInstallation> prepare(std::optional<QString> python, ProgressHandler onProgress,
                                        CancellationTokenPtr token) {
    onProgress(0.05);
    const GigaAMEnvironment environment;
    GigaAMInstallation installation = co_await environment.prepare(
        std::move(python), defaultModelsURL(), [](const QString&) {}, token);
    // A cancellation that arrives as the preparation finishes still throws here, so 1.0 is
    // reported for an uncancelled run alone.
    token->checkCancellation();
    onProgress(1.0);
    co_return installation;
}

} // namespace

QString supportURL() {
    return AppPaths::applicationSupport() + QStringLiteral("/Morvane");
}

QString legacyRuntime() {
    return supportURL() + QStringLiteral("/GigaAM/Runtime/bin/python3");
}

QString legacyModels() {
    return supportURL() + QStringLiteral("/Models/GigaAM");
}

QString defaultRuntimeURL() {
    return GigaAMEnvironment().cachedPython(legacyRuntime()).value_or(legacyRuntime());
}

QString defaultModelsURL() {
    return GigaAMEnvironment().cachedModels(legacyModels()).value_or(legacyModels());
}

bool runtimeReady(const QString& python) {
    const QFileInfo file(python);
    if (!file.isFile() || !file.isExecutable())
        return false;
    // "/opt/venv/bin/python3" gives "/opt/venv". The path is cleaned as text and links are not
    // followed: a venv's python3 is often a link, and its target's folder would not hold the
    // markers.
    const QDir environment(QDir::cleanPath(file.absolutePath() + QStringLiteral("/..")));
    if (environment.exists(QStringLiteral(".morvane-ready")) ||
        environment.exists(QStringLiteral(".vondrel-ready")))
        return true;
    // Without a marker the registry decides, and identities are compared so that the decision does
    // not rest on equal path text.
    const QString identity = GigaAMInstallation::pythonIdentity(python);
    const std::vector<GigaAMInstallation> registered = GigaAMEnvironment().registered();
    return std::any_of(registered.begin(), registered.end(), [&](const GigaAMInstallation& entry) {
        return GigaAMInstallation::pythonIdentity(entry.python) == identity;
    });
}

bool modelsReady() {
    return GigaAMEnvironment::modelsReady(defaultModelsURL());
}

QCoro::Task<> prepareModel(QString runtime, ProgressHandler onProgress,
                           CancellationTokenPtr token) {
    co_await prepare(std::move(runtime), std::move(onProgress), std::move(token));
}

QCoro::Task<QString> install(std::optional<QString> python, ProgressHandler onProgress,
                             CancellationTokenPtr token) {
    const GigaAMInstallation installation =
        co_await prepare(std::move(python), std::move(onProgress), std::move(token));
    co_return installation.python;
}

} // namespace morvane::SpeechRuntime
