#include "tools/StagedOutput.h"

#include "platform/Uuid.h"
#include "tools/AbandonedWork.h"
#include "tools/OutputGuard.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFileInfo>

namespace morvane::StagedOutput {

QString path(const QString& folder, const QString& prefix, const QString& extension) {
    const QString staged =
        QDir(folder).filePath(prefix + Uuid::text(QUuid::createUuid()) + u'.' + extension);
    AbandonedWork::recordStaged(staged);
    return staged;
}

QString pathExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString forDestination(const QString& input, const QString& destination) {
    OutputGuard::check(destination, {input});
    // Callers pass a resolved destination; resolving again costs little and keeps the staged
    // file on the real destination's file system even when one forgets.
    const QString resolved = OutputGuard::resolvedPath(destination);
    return path(QFileInfo(resolved).absolutePath(), StagedPrefixes::exportOutput,
                pathExtension(resolved));
}

} // namespace morvane::StagedOutput
