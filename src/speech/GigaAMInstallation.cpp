/*
 * Decides when two installations are the same by turning their paths into a canonical text and
 * comparing that; std::filesystem does the resolving, with conversions to and from QString around
 * it.
 */
#include "speech/GigaAMInstallation.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

namespace morvane {

namespace {

// Cleaning first drops a trailing "/", which would otherwise leave filename() empty.
std::filesystem::path fileSystemPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(QDir::cleanPath(path)).toStdString());
}

QString text(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.lexically_normal().string()));
}

} // namespace

bool GigaAMInstallation::operator==(const GigaAMInstallation& other) const {
    return pythonIdentity(python) == pythonIdentity(other.python) &&
           resolvedPath(models) == resolvedPath(other.models);
}

QString GigaAMInstallation::pythonIdentity(const QString& python) {
    const std::filesystem::path path = fileSystemPath(python);
    // With /opt/link pointing to /opt/env, "/opt/link/bin/python3" becomes "/opt/env/bin/python3",
    // whatever python3 itself links to.
    return QDir::cleanPath(resolvedPath(text(path.parent_path())) + u'/' + text(path.filename()));
}

QString GigaAMInstallation::resolvedPath(const QString& path) {
    std::error_code error;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(fileSystemPath(path), error);
    // Nothing of the path can be examined: compare it as written.
    if (error)
        return QDir::cleanPath(path);
    return QDir::cleanPath(text(resolved));
}

} // namespace morvane
