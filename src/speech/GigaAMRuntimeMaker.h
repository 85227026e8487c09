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
// environment "Runtimes/<UUID>" and install the hashed requirements of the settings into it.
class GigaAMRuntimeMaker {
public:
    static const QString uvVersion;
    // "uv-<architecture>-unknown-linux-gnu", the release's name and its top folder.
    static const QString uvBuild;

    GigaAMRuntimeMaker(QString root, GigaAMEnvironment::StageReporter stage,
                       SpeechRuntimeSettings settings, CancellationTokenPtr token);

    // The new runtime's "bin/python3".
    QCoro::Task<QString> run();

    // The settings' requirements split for the two installs: docling-gigaam alone (installed
    // without its own dependencies) and everything else. Comments and blank lines are dropped;
    // a requirement continued with "\" stays whole.
    struct Requirements {
        QString gigaam;
        QString packages;
    };
    static Requirements splitRequirements(const QString& text);

private:
    // Downloads the uv archive, checks its digest and unpacks it into a fresh sibling of the
    // tool folder, which becomes the tool folder only once uv stands in it executable.
    QCoro::Task<> fetchTool();
    QCoro::Task<> runUv(QStringList arguments);

    QString root;
    GigaAMEnvironment::StageReporter stage;
    SpeechRuntimeSettings settings;
    CancellationTokenPtr token;
    QString toolFolder;
    std::map<QString, QString> environment;
};

} // namespace morvane
