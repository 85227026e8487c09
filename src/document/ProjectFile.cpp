/*
 * Reads a project file whole and replaces it in one step: a save resolves links to find the real
 * destination, creates a staged file in the same folder, fills and syncs it, and hands it to
 * publishFile to take the destination's place. The clean-up recognises staged files by the prefix
 * and extension that the save builds its names from, so both depend on the same name helpers. Each
 * errno is kept until the descriptor and the staged file are dealt with, then thrown with the
 * caller's own path. Nothing is held between calls.
 */
#include "document/ProjectFile.h"

#include "platform/Uuid.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/StagedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

namespace {

// The 14 bytes of this text and the three of the extension are counted by hand in
// stagedExtraBytes, so changing either text means changing that sum.
const QString stagedMarker = QStringLiteral(".Morvane-save-");
const QString stagedExtension = QStringLiteral("tmp");
constexpr qsizetype nameLimitBytes = 255;
// "." + name + marker + UUID + "." + extension.
constexpr qsizetype stagedExtraBytes = 1 + 14 + 36 + 1 + 3;

// The project's file name as the staged name carries it: whole characters only, so that the
// staged name fits in a file name of the file system.
QString stagedStem(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The added parts take 55 bytes, which leaves 200 for the project's name. Encoded bytes count
    // here, not QChars: 150 letters of two bytes each need 300 and are cut to 100 letters.
    const qsizetype limit = nameLimitBytes - stagedExtraBytes;
    if (QFile::encodeName(name).size() <= limit)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype kept = 0;
    // The finder returns -1 past the end, which ends the loop. `kept` is the last boundary whose
    // encoded text still fits, so a character made of several code points stays whole or goes
    // whole.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (QFile::encodeName(name.left(next)).size() > limit)
            break;
        kept = next;
    }
    return name.left(kept);
}

// The file a save writes: the file a link leads to, or the path itself for a new file.
QString writtenPath(const QString& path) {
    const QFileInfo given(path);
    // Renaming onto a link would replace the link and leave its target with the old text. The
    // canonical path is empty for a file that does not exist, so a new file keeps the path as
    // given.
    return given.exists() ? given.canonicalFilePath() : path;
}

QString stagedPrefix(const QString& path) {
    return u'.' + stagedStem(path) + stagedMarker;
}

// When this process started, in seconds since 1970, from the kernel's process table.
std::optional<double> programStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The fields after the command name, which may hold spaces and parentheses itself; the
    // start time (in clock ticks after boot) is the 22nd field of the line.
    const QByteArray line = stat.readAll();
    // Skipping the last parenthesis and the space after it puts field 3 at index 0, and so field
    // 22 at index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int startField = 22 - 3;
    if (fields.size() <= startField)
        return std::nullopt;
    bool ticksRead = false;
    const double ticks = fields[startField].toDouble(&ticksRead);
    for (const QByteArray& entry : system.readAll().split('\n')) {
        if (!entry.startsWith("btime "))
            continue;
        bool bootRead = false;
        const double boot = entry.mid(6).trimmed().toDouble(&bootRead);
        if (!ticksRead || !bootRead)
            return std::nullopt;
        // With 100 ticks a second, 250000 ticks mean a start 2500 seconds after boot.
        return boot + ticks / double(::sysconf(_SC_CLK_TCK));
    }
    return std::nullopt;
}

// Writes every byte; the errno value of the first failure, or 0.
int writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A single call may take fewer bytes than asked, so the next one goes on from `written`. A
        // call interrupted by a signal is repeated.
        const ssize_t result =
            ::write(descriptor, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return errno;
        written += result;
    }
    return 0;
}

} // namespace

QByteArray ProjectFile::read(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw FileSystemError(path, errno, FileSystemError::Operation::read);
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t result = ::read(descriptor, buffer, sizeof buffer);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0) {
            // close may set errno itself, so the reason for the failed read is saved first.
            const int failure = errno;
            ::close(descriptor);
            throw FileSystemError(path, failure, FileSystemError::Operation::read);
        }
        if (result == 0)
            break;
        text.append(buffer, result);
    }
    ::close(descriptor);
    return text;
}

QString ProjectFile::stagedPath(const QString& path) {
    return StagedOutput::path(QFileInfo(path).absolutePath(), stagedPrefix(path), stagedExtension);
}

void ProjectFile::write(const QString& path, const QByteArray& bytes) {
    const QString destination = writtenPath(path);
    const QString staged = stagedPath(destination);
    const QByteArray stagedName = QFile::encodeName(staged);
    // O_EXCL makes an existing name an error, so two saves never write into one staged file. The
    // mode here, narrowed by the umask, is the one a new project keeps.
    const int descriptor =
        ::open(stagedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw FileSystemError(path, errno);
    int failure = 0;
    struct stat existing {};
    // A failing stat means there is no earlier file to take permissions from and is not an error.
    // The mask drops the file type bits from the mode.
    if (::stat(QFile::encodeName(destination).constData(), &existing) == 0 &&
        ::fchmod(descriptor, existing.st_mode & 07777) != 0)
        failure = errno;
    if (failure == 0)
        failure = writeAll(descriptor, bytes);
    // The bytes have to reach the disk before the rename, or a crash could leave the project's
    // name on an incomplete file.
    if (failure == 0 && ::fsync(descriptor) != 0)
        failure = errno;
    // The descriptor is closed after a failure too, but an earlier error is the one reported.
    if (::close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure == 0) {
        try {
            (void)publishFile(staged, destination, 0, Replace::yes);
            return;
        } catch (const FileSystemError& error) {
            failure = error.errorNumber();
        }
    }
    ::unlink(stagedName.constData());
    throw FileSystemError(path, failure);
}

int ProjectFile::removeLeftovers(const QString& path) {
    // Without the start time, a leftover cannot be told from a save that is still running, so
    // nothing is removed.
    const std::optional<double> start = programStart();
    if (!start)
        return 0;
    const QString written = writtenPath(path);
    const QString prefix = stagedPrefix(written);
    const QString suffix = u'.' + stagedExtension;
    const QDir folder = QFileInfo(written).absoluteDir();
    int removed = 0;
    // Names are compared as text: the project's name may hold wildcard characters.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The text between prefix and suffix has to parse as a UUID, so a file that merely begins
        // and ends alike is kept.
        if (!name.startsWith(prefix) || !name.endsWith(suffix) ||
            !Uuid::parse(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())))
            continue;
        const QByteArray file = QFile::encodeName(folder.filePath(name));
        struct stat facts {};
        // lstat describes the entry itself, so a link with a matching name is not a regular file
        // and stays.
        if (::lstat(file.constData(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
            facts.st_uid != ::geteuid())
            continue;
        const double modified = double(facts.st_mtim.tv_sec) + facts.st_mtim.tv_nsec / 1e9;
        if (modified < *start && ::unlink(file.constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace morvane
