#include "tools/OutputGuard.h"

#include "core/MorvaneError.h"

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

struct FileState {
    bool readable = false;
    bool missing = false; // the path names nothing (as opposed to "cannot be examined")
    struct stat facts {};
};

FileState examine(const QString& path) {
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &state.facts) == 0) {
        state.readable = true;
    } else {
        state.missing = errno == ENOENT || errno == ENOTDIR;
    }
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
    const QString resolvedOutput = resolvedPath(output);
    const FileState outputState = examine(resolvedOutput);
    for (const QString& source : sources) {
        if (resolvedPath(source) == resolvedOutput)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
        if (outputState.missing)
            continue;
        const FileState sourceState = examine(resolvedPath(source));
        if (!outputState.readable || !sourceState.readable)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
        if (outputState.facts.st_dev == sourceState.facts.st_dev &&
            outputState.facts.st_ino == sourceState.facts.st_ino)
            throw MorvaneError(MorvaneError::Case::outputMatchesInput);
    }
}

} // namespace morvane::OutputGuard
