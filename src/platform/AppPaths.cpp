/*
 * Builds folder paths from Qt's standard locations and the executable's place, without creating
 * the folders.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace morvane::AppPaths {

QString applicationSupport() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString caches() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Morvane");
}

QString resources() {
    // applicationDirPath() needs the application object; without one, the compiled-in path is
    // used.
    if (QCoreApplication::instance()) {
        const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/../share/morvane"));
        // An executable in /usr/bin checks /usr/share/morvane, and a missing folder falls through.
        if (QFileInfo(installed).isDir())
            return installed;
    }
    return QStringLiteral(MORVANE_SOURCE_RESOURCES);
}

} // namespace morvane::AppPaths
