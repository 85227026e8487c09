#include "tools/FilePublishing.h"

#include "tools/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace morvane {

PublishOutcome publishFile(const QString& staged, const QString& destination,
                           std::int64_t minimumBytes, Replace replace) {
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(destination);
    struct stat facts {};
    if (::stat(from.constData(), &facts) != 0)
        throw FileSystemError(destination, errno);
    if (facts.st_size < minimumBytes)
        return PublishOutcome::tooSmall;
    const int result = replace == Replace::yes ? ::rename(from.constData(), to.constData())
                                               : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD,
                                                             to.constData(), RENAME_NOREPLACE);
    if (result != 0)
        throw FileSystemError(destination, errno);
    return PublishOutcome::published;
}

bool isUsableFile(const QString& path) {
    struct stat facts {};
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           facts.st_size >= usableFileMinimumBytes;
}

} // namespace morvane
