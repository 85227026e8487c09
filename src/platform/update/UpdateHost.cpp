/*
 * Reads the running C library's version and relaunches by starting a detached process, quitting
 * only if that start succeeded.
 */
#include "platform/update/UpdateHost.h"

#include <QCoreApplication>
#include <QProcess>

#include <gnu/libc-version.h>

namespace morvane {

QString UpdateHost::cLibraryVersion() {
    return QString::fromLatin1(gnu_get_libc_version());
}

void UpdateHost::startAndQuit(const QString& program, const QStringList& arguments) {
    if (QProcess::startDetached(program, arguments))
        QCoreApplication::quit();
}

} // namespace morvane
