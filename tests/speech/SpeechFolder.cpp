/*
 * Builds a throwaway speech installation on disk for tests: placeholder scripts and model files
 * under a temporary folder that goes away with the object.
 */
#include "SpeechFolder.h"

#include "platform/Uuid.h"
#include "support/ProcessTestSupport.h"

#include <QDir>

namespace morvane::test {

// The paths for giga come from folder, so folder has to stay declared first: members are built in
// declaration order.
SpeechFolder::SpeechFolder()
    : giga(folder.filePath(QStringLiteral("data")), folder.filePath(QStringLiteral("home")),
           SpeechRuntimeSettings{}) {
    QDir().mkpath(giga.root());
    QDir().mkpath(giga.home);
}

QString SpeechFolder::makePython(const QString& runtime) {
    QDir().mkpath(runtime + QStringLiteral("/bin"));
    return writeScript(runtime + QStringLiteral("/bin"), QStringLiteral("python3"),
                       QStringLiteral("exit 0\n"));
}

void SpeechFolder::makeModels(const QString& folder) {
    QDir().mkpath(folder);
    for (const QString& name : GigaAMEnvironment::modelFiles)
        writeFile(folder + u'/' + name, "model " + name.toUtf8());
}

GigaAMInstallation SpeechFolder::makeSharedPair() const {
    // Fresh UUIDs keep pairs from repeated calls apart; the pair is not written to the registry
    // here.
    const QString runtime = root() + QStringLiteral("/Runtimes/") + Uuid::text(QUuid::createUuid());
    const QString models = root() + QStringLiteral("/Models-") + Uuid::text(QUuid::createUuid());
    makeModels(models);
    return {makePython(runtime), models};
}

void SpeechFolder::writeRegistry(const QByteArray& text) const {
    writeFile(giga.registry(), text);
}

} // namespace morvane::test
