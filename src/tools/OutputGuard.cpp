#include "tools/OutputGuard.h"

#include "core/MorvaneError.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace morvane::OutputGuard {

namespace {

std::optional<QString> realPath(const QString& path) {
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer))
        return std::nullopt;
    return QFile::decodeName(buffer);
}

// What stat says of a path: its facts, that it names nothing, that a name in it is too long
// for the file system (so nothing can ever be written there), or that it cannot be examined.
struct FileState {
    enum class Kind { readable, missing, nameTooLong, unreadable };
    Kind kind = Kind::unreadable;
    struct stat facts {};
};

FileState examine(const QString& path) {
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &state.facts) == 0)
        state.kind = FileState::Kind::readable;
    else if (errno == ENOENT || errno == ENOTDIR)
        state.kind = FileState::Kind::missing;
    else if (errno == ENAMETOOLONG)
        state.kind = FileState::Kind::nameTooLong;
    return state;
}

} // namespace

QString resolvedPath(const QString& path) {
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    // The longest prefix that exists is resolved by the kernel; the names after it do not
    // exist, so they are no links and can be normalised as text.
    qsizetype resolvedCount = parts.size();
    QString result;
    for (; resolvedCount >= 0; --resolvedCount) {
        const QString prefix = QStringLiteral("/") + parts.first(resolvedCount).join(u'/');
        if (const auto real = realPath(prefix)) {
            result = *real;
            break;
        }
    }
    for (qsizetype i = resolvedCount; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == u".")
            continue;
        if (part == u"..") {
            const qsizetype slash = result.lastIndexOf(u'/');
            result.truncate(slash <= 0 ? 1 : slash);
            continue;
        }
        if (!result.endsWith(u'/'))
            result += u'/';
        result += part;
    }
    return result;
}

void check(const QString& output, const QStringList& sources) {
    using Kind = FileState::Kind;
    const QString resolvedOutput = resolvedPath(output);
    const FileState outputState = examine(resolvedOutput);
    if (outputState.kind == Kind::nameTooLong)
        throw FileSystemError(resolvedOutput, ENAMETOOLONG);
    for (const QString& source : sources) {
        if (resolvedPath(source) == resolvedOutput)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
        if (outputState.kind == Kind::missing)
            continue;
        // stat follows links itself; the resolved text of a link to a name that is no valid
        // UTF-8 (ByteNamedFile) names nothing.
        const FileState sourceState = examine(source);
        if (outputState.kind != Kind::readable || sourceState.kind != Kind::readable)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
        if (outputState.facts.st_dev == sourceState.facts.st_dev &&
            outputState.facts.st_ino == sourceState.facts.st_ino)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
    }
}

} // namespace morvane::OutputGuard
