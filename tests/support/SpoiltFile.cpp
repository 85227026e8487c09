/*
 * Overwrites a file with zero bytes while keeping its path, size, access time and modification
 * time, returning false as soon as a step fails.
 */
#include "support/SpoiltFile.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace morvane::test {

bool spoilKeepingIdentity(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat facts {};
    if (::stat(name.constData(), &facts) != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        file.write(QByteArray(qsizetype(facts.st_size), '\0')) != facts.st_size)
        return false;
    // Closing flushes the data first; a later write would change the modification time again.
    file.close();
    const timespec times[2] = {facts.st_atim, facts.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

} // namespace morvane::test
