/*
 * Finds a program by building an ordered list of absolute paths and taking the first that can be
 * run. candidates() does not check whether its paths exist; firstExecutable() does, so the order
 * of the list alone decides which of several copies wins.
 */
#include "tools/ToolLocator.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::ToolLocator {

namespace {

const QStringList fixedFolders = {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};

bool isExecutableFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat facts {};
    // access() alone also accepts folders, which cannot be run.
    return ::stat(name.constData(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           ::access(name.constData(), X_OK) == 0;
}

} // namespace

QStringList candidates(const QString& name, const QString& resources, const QString& pathVariable) {
    QStringList folders;
    // An empty resource folder would turn these entries into paths at the root of the file system.
    if (!resources.isEmpty())
        folders << resources + QStringLiteral("/Tools") << resources;
    folders << fixedFolders;
    folders << pathVariable.split(u':', Qt::SkipEmptyParts);

    QStringList paths;
    for (const QString& folder : folders) {
        // Cleaning comes before the duplicate check so that spellings match: a PATH entry
        // "/usr/bin/" gives "/usr/bin//ffmpeg", which becomes the already listed
        // "/usr/bin/ffmpeg".
        const QString path =
            QDir::cleanPath(QDir::current().absoluteFilePath(folder + u'/' + name));
        if (!paths.contains(path))
            paths << path;
    }
    return paths;
}

std::optional<QString> firstExecutable(const QStringList& paths) {
    for (const QString& path : paths)
        if (isExecutableFile(path))
            return path;
    return std::nullopt;
}

std::optional<QString> locateExecutable(const QString& name) {
    return firstExecutable(candidates(name, AppPaths::resources(), qEnvironmentVariable("PATH")));
}

MediaTools locateMediaTools() {
    MediaTools tools;
    tools.ffmpeg = locateExecutable(QStringLiteral("ffmpeg"));
    tools.ffprobe = locateExecutable(QStringLiteral("ffprobe"));
    return tools;
}

} // namespace morvane::ToolLocator
