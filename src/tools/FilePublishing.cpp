#include "tools/FilePublishing.h"

#include "tools/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

// The replacing move. An existing file at the destination trades places with the staged one in
// one step (renameat2 RENAME_EXCHANGE), and the old file is then removed from the staged name:
// rename(2) onto an existing file makes ext4 allocate the new file's blocks and start writing
// them out before it returns (its guard for programs that replace a file without fsync), tens of
// milliseconds for an export's size. Without a file at the destination, with a folder there, or
// where the file system does not exchange names, rename(2). Returns like rename(2).
int renameReplacing(const char* from, const char* to) {
    struct stat existing {};
    if (::lstat(to, &existing) == 0 && !S_ISDIR(existing.st_mode) &&
        ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
        struct stat old {};
        // A folder made there meanwhile goes back to its place.
        if (::lstat(from, &old) == 0 && S_ISDIR(old.st_mode)) {
            ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
            return ::rename(from, to);
        }
        ::unlink(from);
        return 0;
    }
    return ::rename(from, to);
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
                           ? renameReplacing(from.constData(), to.constData())
                           : renameWithoutReplacing(from.constData(), to.constData());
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
