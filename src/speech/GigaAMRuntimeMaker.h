#pragma once

#include "platform/CancellationToken.h"
#include "speech/GigaAMEnvironment.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>

namespace morvane {

// Makes one new runtime with uv in the shared root (GigaAMEnvironment::createRuntime): fetches
// and unpacks uv into "Tools/uv-0.9.30" when it is not there, then has uv create a Python 3.12
// environment "Runtimes/<UUID>" and install the pinned packages from the settings' package index
// into it.
class GigaAMRuntimeMaker {
public:
    static const QString uvVersion;
    // "uv-<architecture>-unknown-linux-gnu", the release's name and its top folder.
    static const QString uvBuild;
    // The speech model package, installed alone without its own dependencies.
    static const QString gigaamPackage;
    // Its dependencies, exact pins, installed together after it.
    static const QStringList packages;

    GigaAMRuntimeMaker(QString root, GigaAMEnvironment::StageReporter stage,
                       SpeechRuntimeSettings settings, CancellationTokenPtr token);

    // The new runtime's "bin/python3".
    QCoro::Task<QString> run();

    // The SHA-256 of a digest file published beside `archive` (a file name): its first word, 64
    // hex digits, in lower case; a second word, when there is one, must name the archive (a
    // leading "*" of binary mode aside). Empty for anything else.
    static QString publishedDigest(const QByteArray& digestFile, const QString& archive);

private:
    // Downloads the uv archive, checks its digest and unpacks it into a fresh sibling of the
    // tool folder, which becomes the tool folder only once uv stands in it executable.
    QCoro::Task<> fetchTool();
    // The digest the archive must have: the settings' own, or the one published beside it,
    // downloaded into `folder`.
    QCoro::Task<QString> expectedToolDigest(QString folder);
    QCoro::Task<> runUv(QStringList arguments);

    QString root;
    GigaAMEnvironment::StageReporter stage;
    SpeechRuntimeSettings settings;
    CancellationTokenPtr token;
    QString toolFolder;
    std::map<QString, QString> environment;
};

} // namespace morvane
