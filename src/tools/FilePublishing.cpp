#include "tools/FilePublishing.h"

#include "tools/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// The no-replace move where the file system refuses RENAME_NOREPLACE with EINVAL (FUSE drives
// such as NTFS or exFAT ones, NFS): the name is reserved first with O_CREAT | O_EXCL, which
// these file systems honour, and rename(2) then replaces only that empty placeholder of ours.
// When the rename fails the placeholder is removed, but only while it is still ours (the same
// inode, still empty), so that a file another program wrote there meanwhile stays. Returns
// like rename(2).
int renameOntoReservedName(const char* from, const char* to) {
    const int descriptor = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    struct stat reserved {};
    const bool known = ::fstat(descriptor, &reserved) == 0;
    ::close(descriptor);
    if (::rename(from, to) == 0)
        return 0;
    const int error = errno;
    struct stat now {};
    if (known && ::lstat(to, &now) == 0 && now.st_dev == reserved.st_dev &&
        now.st_ino == reserved.st_ino && now.st_size == 0)
        ::unlink(to);
    errno = error;
    return -1;
}

int renameWithoutReplacing(const char* from, const char* to) {
    const int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL)
        return renameOntoReservedName(from, to);
    return result;
}

} // namespace

PublishOutcome publishFile(const QString& staged, const QString& destination,
                           std::int64_t minimumBytes, Replace replace) {
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(destination);
    struct stat facts {};
    if (::stat(from.constData(), &facts) != 0)
        throw FileSystemError(destination, errno);
    if (facts.st_size < minimumBytes)
        return PublishOutcome::tooSmall;
    const int result = replace == Replace::yes
                           ? ::rename(from.constData(), to.constData())
                           : renameWithoutReplacing(from.constData(), to.constData());
    if (result != 0)
        throw FileSystemError(destination, errno);
    return PublishOutcome::published;
}

void linkOrCopy(const QString& source, const QString& destination) {
    const std::filesystem::path from(QFile::encodeName(source).toStdString());
    const std::filesystem::path to(QFile::encodeName(destination).toStdString());
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (!error)
        return;
    error.clear();
    std::filesystem::copy_file(from, to, error);
    if (error)
        throw FileSystemError(destination, error.value());
}

bool isUsableFile(const QString& path) {
    struct stat facts {};
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISREG(facts.st_mode) &&
           facts.st_size >= usableFileMinimumBytes;
}

} // namespace morvane
