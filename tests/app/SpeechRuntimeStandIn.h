#pragma once

#include "speech/GigaAMEnvironment.h"
#include "speech/SpeechRuntime.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QString>

namespace morvane::test {

// A speech runtime and model in the editor's own folder of the data location `dataHome`
// ("~/.local/share"), which the program started with that folder finds at launch: a
// "python3" that passes the runtime probe and two small model files. The program then opens no
// set-up window by itself.
inline void installSpeechRuntimeStandIn(const QString& dataHome) {
    const QString support = dataHome + QStringLiteral("/Morvane");
    const QString bin = support + QStringLiteral("/GigaAM/Runtime/bin");
    QDir().mkpath(bin);
    writeScript(bin, QStringLiteral("python3"),
                QStringLiteral("echo ") + GigaAMEnvironment::readyMarker + QStringLiteral("\n"));
    const QString models = support + QStringLiteral("/Models/GigaAM");
    QDir().mkpath(models);
    for (const QString& name : GigaAMEnvironment::modelFiles)
        writeFile(models + u'/' + name, "stand-in " + name.toUtf8());
}

} // namespace morvane::test
