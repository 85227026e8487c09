/*
 * Sorts raw command-line bytes into decoded options for Qt and absolute file paths, which stay
 * undecoded so that unusual names survive unchanged.
 */
#include "app/LaunchArguments.h"

#include <QFile>

#include <unistd.h>

namespace morvane {

namespace {

bool exists(const QByteArray& path) {
    return ::access(path.constData(), F_OK) == 0;
}

} // namespace

LaunchArguments LaunchArguments::read(const QList<QByteArray>& arguments,
                                      const QByteArray& workingFolder) {
    LaunchArguments result;
    if (arguments.isEmpty())
        return result;
    result.options.append(QFile::decodeName(arguments.constFirst()));
    bool onlyFiles = false;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QByteArray& argument = arguments.at(index);
        const QByteArray path =
            argument.startsWith('/') ? argument : workingFolder + '/' + argument;
        // Only the first "--" is a marker and is dropped; a later one counts as a file, and so
        // does a lone "-".
        if (!onlyFiles && argument == "--") {
            onlyFiles = true;
        } else if (!onlyFiles && argument.size() > 1 && argument.startsWith('-') && !exists(path)) {
            result.options.append(QFile::decodeName(argument));
        } else if (!argument.isEmpty()) {
            // An empty argument is skipped, since its path would be the working folder itself.
            result.files.append(path);
        }
    }
    return result;
}

} // namespace morvane
